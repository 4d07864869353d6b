#pragma once

#include <QLocale>
#include <QPalette>
#include <QString>
#include <array>

#include "diagnostics/indicator.h"
#include "diagnostics/picture_box.h"
#include "diagnostics/values/diagnostic_values.h"
#include "diagnostics/values/display_format.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class UiHost;

// The controls of the diagnostics page, created inside the page frame `fra_diagnose` with their
// German form captions, and the display of one diagnostic frame on them.
class DiagnosticsPage {
public:
    static constexpr int kWidth = 760;          // test panel hidden
    static constexpr int kTestModeWidth = 921;  // test panel (at x = 760) showing
    static constexpr int kHeight = 449;

    explicit DiagnosticsPage(QGroupBox* fra_diagnose);

    // Captions that the language file assigns.
    void load_language(const UiHost& host);
    // Greys the live values (they stay readable) while no good frame comes; ungreys them.
    void set_values_stale(bool stale);

    // Shows the display's values (a DisplayState's): every field they have reached; fields no frame
    // reached stay empty. Only the values that changed since the last call are formatted again,
    // and only what changed is repainted.
    void show(const DiagnosticValues& shown);

    // The locale of the number texts (the user's unless a test sets another).
    QLocale locale;

    QGroupBox* fra_diagnose;
    QGroupBox* fra_diagnose_servo;
    QGroupBox* fra_diagnose_motor;
    QGroupBox* fra_diagnose_diverses;
    QGroupBox* fra_diagnose_ausgaenge;
    QGroupBox* fra_diagnose_inputs;
    QGroupBox* fra_diagnose_nautic;
    QGroupBox* fra_diagnose_record;

    std::array<PictureBox*, 4> pic_servo{};
    QLineEdit* txt_speed;
    QLineEdit* txt_pwm;
    QLineEdit* txt_bremspwm;
    QLineEdit* txt_m_strom;
    QLineEdit* txt_firmware;
    QLineEdit* txt_fehler;
    QLineEdit* txt_a_strom;
    QLineEdit* txt_roadtrain_id;
    QLineEdit* txt_sensor;
    QPlainTextEdit* txt_nautic;
    std::array<Indicator*, 20> Shape1{};  // 1..16 outputs, 17..19 inputs; 0 unused
    QCheckBox* chk_test;

    QPushButton* cmd_start_diagnose;
    QPushButton* cmd_charts;  // opens the charts window
    QLabel* lab_link_health;  // module, device, polls per second, failed polls while running
    QPushButton* cmd_diagnose_record;
    QPushButton* cmd_diagnose_play;
    QSlider* sli_diagnose;
    QLabel* lab_time;
    QLabel* lab_aufzeichnung;

    // Labels that carry language texts, by their form index; others are nullptr.
    std::array<QLabel*, 38> label1{};

    // The frames of live values (servos, motor, other values, outputs, inputs, data).
    std::array<QGroupBox*, 6> value_frames() const;

private:
    bool m_values_stale = false;
    std::array<QPalette, 6> m_live_palettes;  // the frames' own palettes while greyed
    // What the last show() was given and the texts made from it, for the fields that did not change.
    DiagnosticValues m_shown;
    QString m_shown_point;  // the decimal point m_texts were made with
    DisplayTexts m_texts;
    int m_data_revision = -1;  // the data box's document as show() left it
};
