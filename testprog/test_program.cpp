#include "testprog/test_program.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <cmath>

#include "diagnostics/diagnostic_frame.h"
#include "diagnostics/diagnostics_run.h"
#include "diagnostics/indicator.h"
#include "link/module_link.h"
#include "testprog/test_panel.h"

namespace {
namespace F = DiagnosticFrame;
const QColor kOkColour(0, 128, 0);
const QColor kFailColour(255, 0, 0);
const QString kOk = QStringLiteral("OK");
const QString kFail = QStringLiteral("NIO");

// The shown numbers have at most three decimals; comparing with this margin keeps a reading of
// exactly 1.460 from counting as above 1.46 through binary rounding.
constexpr double kMargin = 1e-9;
bool above(double value, double limit) {
    return value > limit + kMargin;
}
bool below(double value, double limit) {
    return value < limit - kMargin;
}
// The display rounds currents to two decimals, half away from zero.
double shown_current(int units, double amperes_per_unit) {
    return std::round(units * amperes_per_unit * 100.0) / 100.0;
}

void show_verdict(QLabel* label, bool ok) {
    label->setText(ok ? kOk : kFail);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ok ? kOkColour : kFailColour);
    label->setPalette(palette);
}
}  // namespace

TestProgram::TestProgram(TestPanel& panel, DiagnosticsRun& run, ModuleLink& link)
    : m_panel(panel), m_run(run), m_link(link) {
    QObject::connect(m_panel.cmd_test_motor, &QPushButton::clicked, m_panel.cmd_test_motor,
                     [this] { motor_test_start(); });
}

TestReadings TestProgram::readings_from_frame(const QByteArray& frame) {
    TestReadings r;
    if (frame.size() < F::kBytes) return r;
    const auto byte = [&](int offset) { return int(quint8(frame[offset])); };
    for (int i = 0; i < 4; ++i) r.servo_ms[size_t(i)] = byte(F::kServo + i) / 100.0;
    r.speed = double(qint8(frame[F::kSpeed]));
    r.motor_current = shown_current(byte(F::kMotorCurrent), 0.125);
    r.output_current = shown_current(byte(F::kOutputCurrent), 0.073);
    const quint8 inputs = quint8(frame[F::kInputs]);
    const quint8 bits[3] = {F::kInputMotorUp, F::kInputMotorDown, F::kInputIr};
    for (int i = 0; i < 3; ++i) r.inputs[size_t(i)] = (inputs & bits[i]) ? kIndicatorOn : kIndicatorOff;
    return r;
}

void TestProgram::add_conditions(std::array<quint16, kRows>& flags, const TestReadings& r) {
    for (int i = 0; i < 4; ++i) {
        const double w = r.servo_ms[size_t(i)];
        if (above(w, 1.46) && below(w, 1.54)) flags[size_t(i)] |= 1;
        if (above(w, 1.9)) flags[size_t(i)] |= 2;
        if (below(w, 1.1)) flags[size_t(i)] |= 4;
    }
    if (r.speed == 100) flags[4] |= 1;
    if (r.speed == 0) flags[4] |= 2;
    if (r.speed == -100) flags[4] |= 4;
    if (r.motor_current == 0) flags[5] |= 1;
    if (above(r.motor_current, 0.01)) flags[5] |= 2;
    if (below(r.output_current, 0.01)) flags[6] |= 1;
    for (int i = 0; i < 3; ++i) {
        if (r.inputs[size_t(i)] == kIndicatorOff) flags[size_t(7 + i)] |= 1;
        if (r.inputs[size_t(i)] == kIndicatorOn) flags[size_t(7 + i)] |= 2;
    }
}

int TestProgram::sequence_slider_value(qint16 countdown) {
    switch (countdown) {
        case 95:
            return 0;
        case 75:
            return 100;
        case 70:
            return 200;
        case 50:
            return 100;
        case 45:
            return 0;
        case 25:
            return 100;
        case 20:
            return 200;
        case 1:
            return 100;
        default:
            return -1;
    }
}

void TestProgram::set_slider(int value) {
    // The next request carries the value at once; the window's slider follows.
    m_run.controls.sli_test = value;
    m_link.to_window([this, value] { m_panel.sli_test->setValue(value); });
}

bool TestProgram::test_program_tick(const QByteArray& newest_good_frame) {
    if (!newest_good_frame.isEmpty()) add_conditions(test_flags, readings_from_frame(newest_good_frame));
    std::array<bool, kRows> ok{};
    int ok_rows = 0;
    for (int row = 0; row < kRows; ++row) {
        ok[size_t(row)] = test_flags[size_t(row)] == kComplete[size_t(row)];
        if (ok[size_t(row)]) ++ok_rows;
    }
    const bool passed = ok_rows == kRows;
    m_link.to_window([this, ok, passed] {
        for (int row = 0; row < kRows; ++row) show_verdict(m_panel.lab_p[size_t(row)], ok[size_t(row)]);
        show_verdict(m_panel.lab_gesamt, passed);
    });
    if (passed) set_slider(TestPanel::kSliderRest);
    if (motor_test_countdown > 0) {
        const qint16 countdown = --motor_test_countdown;
        const int value = sequence_slider_value(countdown);
        if (value >= 0) set_slider(value);
    }
    return passed;
}
