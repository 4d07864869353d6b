/*
 * Turns each evaluation of the polled display into an OK or NIO label per row and one overall. The
 * tick computes the verdicts on the calling thread, then queues copies to the panel. Only then
 * does it advance the motor test sequence, whose slider values go to the run and not to the
 * widget.
 */
#include "testprog/test_program.h"

#include <QColor>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>

#include "common/thread_handoff.h"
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
    // The button is the context object, so the connection ends with it; the lambda uses this,
    // which must therefore outlive any click.
    QObject::connect(m_panel.cmd_test_motor, &QPushButton::clicked, m_panel.cmd_test_motor,
                     [this] { motor_test_start(); });
    // The test slider mirrors the value the requests carry, both ways.
    m_panel.sli_test->setValue(m_run.test_slider());
    QObject::connect(m_panel.sli_test, &QSlider::valueChanged, &m_run, &DiagnosticsRun::set_test_slider);
    // The two connections don't loop endlessly, because QSlider emits valueChanged only when its
    // value really changes.
    QObject::connect(&m_run, &DiagnosticsRun::test_slider_changed, m_panel.sli_test, &QSlider::setValue);
}

bool TestProgram::test_program_tick(const DisplayState& display) {
    const bool pass = evaluate(display);
    const std::array<bool, kRows> ok = row_verdicts(test_flags);
    // The verdicts are shown by the window's thread, in order with the display.
    post_call(m_panel.lab_gesamt, [this, ok, pass, flags = test_flags] {
        // Works on the captured copies, since test_flags may already hold a later poll's result
        // when this runs.
        m_shown_flags = flags;
        ++m_evaluations_shown;
        for (size_t row = 0; row < kRows; ++row) show_verdict(m_panel.lab_p[row], ok[row]);
        show_verdict(m_panel.lab_gesamt, pass);
    });
    advance_sequence(pass, [this](int value) { m_run.set_test_slider(value); });
    return pass;
}
