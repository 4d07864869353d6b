#pragma once

#include <QSlider>
#include <array>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

// The production test panel "Prüfprogramm" at the right-hand edge of the diagnostics page: ten
// test rows with their verdicts, the overall verdict, the test slider and the motor test button.
// Its captions are German and never translated.
class TestPanel {
public:
    static constexpr int kRows = 10;
    static constexpr int kSliderRest = 100;

    explicit TestPanel(QWidget* fra_diagnose);

    QGroupBox* fra_pruefprogramm;
    std::array<QLabel*, kRows> lab_p{};
    QLabel* lab_gesamt;
    QSlider* sli_test;  // 0..200; every diagnostics request carries its value
    QPushButton* cmd_test_motor;
};

// The test slider: releasing the mouse button on it puts it back to its rest position.
class TestSlider : public QSlider {
    Q_OBJECT
public:
    using QSlider::QSlider;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
