#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "config/cv_image.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

// The configuration page: five frames with the controls the user edits the module's
// configuration with. It is the master copy of the configuration while the program runs. Every
// change reaction of a control ends in `changed()`, which the main window turns into
// status_konfiguration_changed (where the controller decides whether it marks anything).
class ConfigPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 940;
    static constexpr int kHeight = 428;

    explicit ConfigPage(QWidget* parent = nullptr);

    QGroupBox* fra_konfig_allgemein = nullptr;
    QGroupBox* fra_konfig_motor = nullptr;
    QGroupBox* fra_konfig_servo = nullptr;
    QGroupBox* fra_konfig_lichter = nullptr;
    QGroupBox* fra_konfig_bluetooth = nullptr;

    // Element n edits bit n of byte 6; elements 4 and 5 do not exist (option groups).
    std::array<QCheckBox*, 8> chk_config_1{};
    std::array<QRadioButton*, 2> opt_rundumlicht{};
    std::array<QRadioButton*, 2> opt_lauflicht{};
    std::array<QRadioButton*, 2> opt_config_2{};
    // Element n edits byte n; only element 10 (motor speed) exists.
    std::array<QLineEdit*, 11> txt_cv{};
    QSlider* sli_speed = nullptr;
    QComboBox* cmb_roadtrain = nullptr;
    // Only elements 2, 4, 7, 14 and 15 belong to this page.
    std::array<QLabel*, 16> label1{};

    ConfigValues values() const;
    // Sets the controls; a control that gets a different value runs its change reaction.
    void set_values(const ConfigValues& values);

    // Validates the motor-speed field as leaving it would, when it is the field the user is in
    // (the window's focus field). Every write to the module calls this first, so a key or menu
    // that does not take the focus sends what the Write button sends.
    void commit_pending_edit();

    // The captions of the loaded language (text N by index).
    void apply_texts(const std::function<QString(int)>& text);

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void light_function_rule();
    void validate_motor_field();
    void build_general_frame();
    void build_motor_frame();
    void build_servo_frame();
    void build_lights_frame();
    void build_bluetooth_frame();
    QRadioButton* add_option(QButtonGroup* group, int element, const QString& caption, QWidget* frame);

    QButtonGroup* m_rundumlicht_group = nullptr;
    QButtonGroup* m_lauflicht_group = nullptr;
    QButtonGroup* m_config_2_group = nullptr;
};
