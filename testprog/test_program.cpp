#include "testprog/test_program.h"

#include <QColor>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>
#include <algorithm>

#include "diagnostics/diagnostics_run.h"
#include "testprog/test_panel.h"

namespace {
const QColor kOkColour(0, 128, 0);
const QColor kFailColour(255, 0, 0);
const QString kOk = QStringLiteral("OK");
const QString kFail = QStringLiteral("NIO");

void show_verdict(QLabel* label, bool ok) {
    label->setText(ok ? kOk : kFail);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ok ? kOkColour : kFailColour);
    label->setPalette(palette);
}
}  // namespace

TestProgram::TestProgram(TestPanel& panel, DiagnosticsRun& run) : m_panel(panel), m_run(run) {
    QObject::connect(m_panel.cmd_test_motor, &QPushButton::clicked, m_panel.cmd_test_motor,
                     [this] { motor_test_start(); });
    // The test slider mirrors the value the requests carry, both ways.
    m_panel.sli_test->setValue(m_run.test_slider());
    QObject::connect(m_panel.sli_test, &QSlider::valueChanged, &m_run, &DiagnosticsRun::set_test_slider);
    QObject::connect(&m_run, &DiagnosticsRun::test_slider_changed, m_panel.sli_test, &QSlider::setValue);
}

// The shown values are exact: a servo shows value / 100 ms with three decimals, so 1.46 < w < 1.54
// is 146 < value < 154; the currents are compared as the hundredths of an ampere they show.
void TestProgram::add_conditions(Flags& flags, const DiagnosticValues& v) {
    for (size_t i = 0; i < DiagnosticValues::kServos; ++i) {
        const int w = v.servo[i];  // hundredths of a millisecond
        if (w > 146 && w < 154) flags[i] |= 1;
        if (w > 190) flags[i] |= 2;
        if (w < 110) flags[i] |= 4;
    }
    if (v.speed == 100) flags[4] |= 1;
    if (v.speed == 0) flags[4] |= 2;
    if (v.speed == -100) flags[4] |= 4;
    if (v.motor_current_centiamps() == 0) flags[5] |= 1;
    if (v.motor_current_centiamps() > 1) flags[5] |= 2;
    if (v.output_current_centiamps() < 1) flags[6] |= 1;
    for (int i = 0; i < DiagnosticValues::kInputs; ++i) flags[size_t(7 + i)] |= v.input(i) ? 2 : 1;
}

std::array<bool, TestProgram::kRows> TestProgram::row_verdicts(const Flags& flags) {
    std::array<bool, kRows> ok{};
    for (size_t row = 0; row < kRows; ++row) ok[row] = flags[row] == kComplete[row];
    return ok;
}

bool TestProgram::passed(const Flags& flags) {
    const std::array<bool, kRows> ok = row_verdicts(flags);
    return std::all_of(ok.begin(), ok.end(), [](bool row) { return row; });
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

bool TestProgram::test_program_tick(const DisplayState& display) {
    add_conditions(test_flags, display.values());
    const std::array<bool, kRows> ok = row_verdicts(test_flags);
    const bool pass = passed(test_flags);
    // The verdicts are shown by the window's thread, in order with the display.
    QMetaObject::invokeMethod(
        m_panel.lab_gesamt,
        [this, ok, pass] {
            for (size_t row = 0; row < kRows; ++row) show_verdict(m_panel.lab_p[row], ok[row]);
            show_verdict(m_panel.lab_gesamt, pass);
        },
        Qt::QueuedConnection);
    // Passed: the next request carries the rest value, whatever the sequence would set.
    if (pass) m_run.set_test_slider(PollControls::kTestSliderRest);
    if (motor_test_countdown > 0) {
        const qint16 countdown = --motor_test_countdown;
        const int value = sequence_slider_value(countdown);
        if (value >= 0 && !pass) m_run.set_test_slider(value);
    }
    return pass;
}
