#include "testprog/test_program.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/event_wait.h"
#include "common/number_text.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/diagnostics_run.h"
#include "testprog/test_panel.h"

namespace {
const QColor kOkColour(0, 128, 0);
const QColor kFailColour(255, 0, 0);
const QString kOk = QStringLiteral("OK");
const QString kFail = QStringLiteral("NIO");
constexpr double kPassWait = 2.0;  // seconds between the pass and the end of diagnostics

// The displayed numbers have at most three decimals; comparing with this margin keeps a reading of
// exactly 1.460 from counting as above 1.46 through binary rounding of the text's digits.
constexpr double kMargin = 1e-9;
bool above(double value, double limit) {
    return value > limit + kMargin;
}
bool below(double value, double limit) {
    return value < limit - kMargin;
}

double displayed_number(QString text) {
    return number_from_text(normalise_decimal_point(text));
}

void show_verdict(QLabel* label, bool ok) {
    label->setText(ok ? kOk : kFail);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ok ? kOkColour : kFailColour);
    label->setPalette(palette);
}
}  // namespace

TestProgram::TestProgram(DiagnosticsPage& page, TestPanel& panel, DiagnosticsRun& run)
    : m_page(page), m_panel(panel), m_run(run) {
    QObject::connect(m_panel.cmd_test_motor, &QPushButton::clicked, m_panel.cmd_test_motor,
                     [this] { motor_test_start(); });
}

TestReadings TestProgram::read_display() const {
    TestReadings r;
    for (int i = 0; i < 4; ++i) r.servo_ms[i] = displayed_number(m_page.pic_servo[i]->tag());
    r.speed = displayed_number(m_page.txt_speed->text());
    r.motor_current = displayed_number(m_page.txt_m_strom->text());
    r.output_current = displayed_number(m_page.txt_a_strom->text());
    for (int i = 0; i < 3; ++i) r.inputs[i] = m_page.Shape1[17 + i]->fill_color();
    return r;
}

void TestProgram::add_conditions(std::array<quint16, kRows>& flags, const TestReadings& r) {
    for (int i = 0; i < 4; ++i) {
        const double w = r.servo_ms[i];
        if (above(w, 1.46) && below(w, 1.54)) flags[i] |= 1;
        if (above(w, 1.9)) flags[i] |= 2;
        if (below(w, 1.1)) flags[i] |= 4;
    }
    if (r.speed == 100) flags[4] |= 1;
    if (r.speed == 0) flags[4] |= 2;
    if (r.speed == -100) flags[4] |= 4;
    if (r.motor_current == 0) flags[5] |= 1;
    if (above(r.motor_current, 0.01)) flags[5] |= 2;
    if (below(r.output_current, 0.01)) flags[6] |= 1;
    for (int i = 0; i < 3; ++i) {
        if (r.inputs[i] == kIndicatorOff) flags[7 + i] |= 1;
        if (r.inputs[i] == kIndicatorOn) flags[7 + i] |= 2;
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

void TestProgram::test_program_tick() {
    add_conditions(test_flags, read_display());
    int ok_rows = 0;
    for (int row = 0; row < kRows; ++row) {
        show_verdict(m_panel.lab_p[row], test_flags[row] == kComplete[row]);
        if (m_panel.lab_p[row]->text() == kOk) ++ok_rows;
    }
    if (ok_rows == kRows) {
        show_verdict(m_panel.lab_gesamt, true);
        m_panel.sli_test->setValue(TestPanel::kSliderRest);
        m_run.diagnose_poll();  // the module gets the rest value at once
        wait_seconds(kPassWait);
        // The operator (or a failed link) may have stopped diagnostics during the wait; the call
        // would then start them again.
        if (m_run.running()) m_run.diagnose_start_stop();
    } else {
        show_verdict(m_panel.lab_gesamt, false);
    }
    if (motor_test_countdown > 0) {
        --motor_test_countdown;
        const int value = sequence_slider_value(motor_test_countdown);
        if (value >= 0) m_panel.sli_test->setValue(value);
    }
}
