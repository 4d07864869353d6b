#pragma once

#include <QObject>
#include <functional>

#include "config/config_page.h"
#include "config/cv_image.h"
#include "project/project_file.h"

class ExchangeGate;
class ModuleLink;
struct ProgramVersion;
class QWidget;
class SettingsPaths;
class UiHost;

// The configuration and its one owner: the page (what the user edits), the image (built from the
// page before a write or save, shown on the page after a read or load) and whether the page holds
// edits that are in no file. Others ask and tell this controller; none of them sets these.
class ConfigController : public QObject {
    Q_OBJECT
public:
    // Asked before a read from the module replaces the page; it hands false to its argument to
    // stop the read (at once, or once the user has answered).
    using ReadMayReplaceEdits = std::function<void(std::function<void(bool)>)>;
    // `panel` receives the page (pic_konfiguration_fahrtregler).
    ConfigController(QWidget& panel, ModuleLink& link, ExchangeGate& gate, UiHost& host,
                     const SettingsPaths& settings, const ProgramVersion& version,
                     ReadMayReplaceEdits read_may_replace_edits);

    ConfigPage& page() const { return *m_page; }
    const CvImage& image() const { return m_image; }
    // Takes the first bytes of a loaded project into the image and shows it on the page; filling
    // the page marks no edit.
    void show_project(const ProjectBytes& bytes);

    // Whether the page holds edits that are in no file.
    bool changed() const { return m_changed; }
    // The page now equals a file (saved, loaded, or a new project): no unsaved edits.
    void mark_unchanged() { m_changed = false; }

    void load_language();
    void cv_image_build();
    void cv_image_show();
    void cmd_konfiguration_auslesen_Click();
    void cmd_konfiguration_uebertragen_Click();
    void config_set_defaults();  // the New command's page defaults; filling them marks no edit
    void status_konfiguration_changed();

private:
    void start_read();
    // The bytes a read from the module brought, on the window's thread.
    void received(const QByteArray& bytes);

    ModuleLink& m_link;
    ExchangeGate& m_gate;
    UiHost& m_host;
    const SettingsPaths& m_settings;
    const ProgramVersion& m_version;
    ReadMayReplaceEdits m_read_may_replace_edits;
    CvImage m_image;
    ConfigPage* m_page = nullptr;  // pic_konfiguration_fahrtregler
    bool m_changed = false;        // config_changed
    bool m_filling = false;        // loading_config: the program fills the page, no edit is marked
};
