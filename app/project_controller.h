#pragma once

#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

#include "project/settings_file.h"

struct AppState;
class ConfigController;
class LanguageController;
class ModuleLink;
struct ProgramVersion;
class QAction;
class SettingsPaths;
class UiHost;
class WindowShell;
enum class MsgIcon;

// Projects and settings: the File menu's commands, project files, the recent-file entries, the
// automatic update check switch, and the settings file.
class ProjectController : public QObject {
    Q_OBJECT
public:
    // The menu entries come from the window: `recent` (hidden until filled) and `auto_update_entry`
    // (checkable, its mark follows auto_update()).
    struct MenuEntries {
        std::array<QAction*, 8> recent{};
        QAction* auto_update = nullptr;
    };
    ProjectController(UiHost& host, WindowShell& shell, AppState& state, ConfigController& config,
                      LanguageController& language, ModuleLink& link, const SettingsPaths& settings,
                      const ProgramVersion& version, MenuEntries entries, QObject* parent = nullptr);

    void settings_load();
    void settings_save();
    void project_load(const QString& path);
    // `then` runs once a box the save raised was closed (at once when it raised none).
    void project_save(const QString& path, std::function<void()> then = {});
    void mnu_datei_neu_Click();
    void mnu_datei_oeffnen_Click();
    // `then` runs when the save has ended, however it ended.
    void mnu_datei_speichern_Click(std::function<void()> then = {});
    void mnu_datei_speichern_unter_Click(std::function<void()> then = {});
    void mnu_recent_Click(int index);
    // Sees the check mark as it was before the click and flips switch and mark together.
    void mnu_auto_update_Click();
    // Asks about unsaved edits (when there are any) and hands on whether the asking command may go
    // on: false when the user cancelled, or answered Yes and the project was not saved. Without
    // edits `then` runs at once.
    void unsaved_changes_prompt(std::function<void(bool)> then);
    // The configuration read asks this first: false stops it (unsaved edits kept).
    void config_read_may_replace_edits(std::function<void(bool)> then);
    void recent_files_update();

    const QStringList& recent_files() const { return m_recent_files; }
    bool auto_update() const { return m_auto_update; }
    // What the status line says of settings files that exist but were not read at the last
    // settings load (too large, no regular file); empty when every file was read.
    QString settings_unread_text() const;

private:
    // An Ok box of the window; `then` runs once it was closed.
    void show_box(const QString& text, const QString& title, MsgIcon icon, std::function<void()> then);
    // project_save with the transfer controls locked; `then` runs after they are unlocked.
    void save_locked(const QString& path, std::function<void()> then);
    // Save as, once its file dialog has answered.
    void save_as_chosen(const std::optional<QString>& chosen, std::function<void()> then);

    UiHost& m_host;
    WindowShell& m_shell;
    AppState& m_state;
    ConfigController& m_config;
    LanguageController& m_language;
    ModuleLink& m_link;
    const SettingsPaths& m_settings;
    const ProgramVersion& m_version;
    MenuEntries m_entries;

    QStringList m_recent_files;
    // The settings as this window last read them, and the paths it put at the top of the recent
    // list since then (newest first): a save changes only what this window changed, so two
    // windows on one settings file keep each other's changes.
    SettingsValues m_read;
    QStringList m_recent_added;
    decltype(SettingsValues::unread) m_settings_unread;
    bool m_auto_update = false;
    // The working folder: where the program started, then the folder of the last file that a
    // project file dialog returned. Save, Save as and the recent entries copy it into
    // project_folder.
    QString m_working_folder = QDir::currentPath();
    // The file dialogs' file name: kept after a dialog returned a file, cleared by Open and Save as
    // once they are done, so the next dialog normally starts without one.
    QString m_dialog_file_name;
    // How the last project_save, Save or Save as ended; the unsaved-changes question lets the
    // asking command go on only after Saved.
    enum class SaveOutcome { Saved, Cancelled, FolderRefused, Failed };
    SaveOutcome m_save_outcome = SaveOutcome::Cancelled;
    // The failure text of the last settings save that could not be written, empty after success;
    // a project load or save that wrote the settings shows it after its own status text.
    QString m_settings_failure;
};
