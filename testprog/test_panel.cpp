/*
 * Builds the production test's group box inside a given parent widget: a caption and verdict label
 * per row, an overall verdict, a slider and a motor test button. The constructor connects no
 * signals and evaluates nothing, so the verdicts read "NIO" until other code sets them.
 */
#include "testprog/test_panel.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr int kRowHeight = 16;
constexpr int kFirstRow = 16;
constexpr int kVerdictX = 120;  // "Eingang Motor runter:" ends before its verdict

// Same order as the flag words in TestEvaluation: 0 to 3 servos, 4 speed, 5 and 6 currents, 7 to 9
// inputs.
const char* const kRowCaptions[TestPanel::kRows] = {"Servo 1:",
                                                    "Servo 2:",
                                                    "Servo 3:",
                                                    "Servo 4:",
                                                    "Motor:",
                                                    "Motor-Strom:",
                                                    "Ausgangs-Strom:",
                                                    "Eingang Motor hoch:",
                                                    "Eingang Motor runter:",
                                                    "Eingang IR:"};
}  // namespace

// The base class ends the drag first; then the slider springs back, so a dragged position holds
// only while the button is down.
void TestSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    setValue(TestPanel::kSliderRest);
}

// Qt's parent chain owns every widget made here, so the raw pointers stay valid only while
// fra_diagnose lives.
TestPanel::TestPanel(QWidget* fra_diagnose) {
    fra_pruefprogramm = new QGroupBox(QStringLiteral("Prüfprogramm"), fra_diagnose);
    fra_pruefprogramm->setGeometry(760, 16, 153, 345);

    // The narrow panel holds its German captions in a smaller font.
    QFont small = fra_pruefprogramm->font();
    small.setPixelSize(10);
    fra_pruefprogramm->setFont(small);
    for (int row = 0; row < kRows; ++row) {
        const int y = kFirstRow + row * kRowHeight;
        auto* caption = new QLabel(QString::fromUtf8(kRowCaptions[row]), fra_pruefprogramm);
        caption->setGeometry(8, y, kVerdictX - 8, 17);
        lab_p[row] = new QLabel(QStringLiteral("NIO"), fra_pruefprogramm);
        lab_p[row]->setGeometry(kVerdictX, y, 29, 17);
    }
    auto* reminder = new QLabel(QStringLiteral("+5 V belastet?"), fra_pruefprogramm);
    // Follows the last row: 16 + 10 * 16 = 176, ending at 193, just above the overall verdict at
    // 200.
    reminder->setGeometry(8, kFirstRow + kRows * kRowHeight, 137, 17);

    QFont bold = small;
    bold.setBold(true);
    auto* overall = new QLabel(QStringLiteral("Gesamt:"), fra_pruefprogramm);
    overall->setGeometry(8, 200, kVerdictX - 8, 17);
    overall->setFont(bold);
    lab_gesamt = new QLabel(QStringLiteral("NIO"), fra_pruefprogramm);
    lab_gesamt->setGeometry(kVerdictX, 200, 29, 17);
    lab_gesamt->setFont(bold);

    sli_test = new TestSlider(Qt::Horizontal, fra_pruefprogramm);
    sli_test->setGeometry(8, 232, 137, 25);
    // Spans the values sequence_slider_value() yields: 0, 100 and 200.
    sli_test->setRange(0, 200);
    sli_test->setValue(kSliderRest);

    cmd_test_motor = new QPushButton(QStringLiteral("&Motor und Servos testen"), fra_pruefprogramm);
    cmd_test_motor->setGeometry(8, 272, 137, 33);
}
