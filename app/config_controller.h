#pragma once

#include <QObject>
#include <functional>

#include "config/config_page.h"
#include "config/cv_image.h"

struct AppState;
class ExchangeGate;
class ModuleLink;
struct ProgramVersion;
class QWidget;
class SettingsPaths;
class UiHost;

// The configuration page and its image: building the image from the page, showing an image on the
// page, reading it from the module and writing it to the module.
class ConfigController : public QObject {
    Q_OBJECT
public:
    // Asked before a read from the module replaces the page; it hands false to its argument to
    // stop the read (at once, or once the user has answered).
    using ReadMayReplaceEdits = std::function<void(std::function<void(bool)>)>;
    // `panel` receives the page (pic_konfiguration_fahrtregler).
    ConfigController(QWidget& panel, ModuleLink& link, ExchangeGate& gate, UiHost& host, AppState& state,
                     const SettingsPaths& settings, const ProgramVersion& version,
                     ReadMayReplaceEdits read_may_replace_edits);

    ConfigPage& page() const { return *m_page; }
    const CvImage& image() const { return m_image; }
    // Takes `image` (a loaded project) and shows it on the page.
    void show_image(const CvImage& image);

    void load_language();
    void cv_image_build();
    void cv_image_show();
    void cmd_konfiguration_auslesen_Click();
    void cmd_konfiguration_uebertragen_Click();
    void config_set_defaults();  // the New command's page defaults
    void status_konfiguration_changed();

private:
    void start_read();

    ModuleLink& m_link;
    ExchangeGate& m_gate;
    UiHost& m_host;
    AppState& m_state;
    const SettingsPaths& m_settings;
    const ProgramVersion& m_version;
    ReadMayReplaceEdits m_read_may_replace_edits;
    CvImage m_image;
    ConfigPage* m_page = nullptr;  // pic_konfiguration_fahrtregler
};
