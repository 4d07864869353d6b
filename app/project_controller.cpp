#include "app/project_controller.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "app/app_state.h"
#include "app/config_controller.h"
#include "app/language_controller.h"
#include "app/settings_paths.h"
#include "app/window_shell.h"
#include "common/path_parts.h"
#include "common/procedure_host.h"
#include "common/program_version.h"
#include "link/module_link.h"
#include "platform/safe_file.h"
#include "project/project_file.h"
#include "project/project_values.h"
#include "project/recent_files.h"
#include "project/settings_file.h"

namespace {

const QString kProjectExtension = QStringLiteral("qo-kest");
const QString kParagraph = QStringLiteral("\r\n\r\n");

}  // namespace

ProjectController::ProjectController(UiHost& host, WindowShell& shell, AppState& state,
                                     ConfigController& config, LanguageController& language, ModuleLink& link,
                                     const SettingsPaths& settings, const ProgramVersion& version,
                                     MenuEntries entries, QObject* parent)
    : QObject(parent),
      m_host(host),
      m_shell(shell),
      m_state(state),
      m_config(config),
      m_language(language),
      m_link(link),
      m_settings(settings),
      m_version(version),
      m_entries(entries) {}

// ----- project files ---------------------------------------------------------------------------

void ProjectController::project_load(const QString& path) {
    m_settings_failure.clear();
    m_host.set_status(m_host.text(443));
    m_shell.show_status_now();
    m_host.set_busy_pointer(true);

    const ProjectValues values = project_values_read(path);
    const ProjectVersion check = values.version;
    if (check != ProjectVersion::Ok) {
        m_host.set_busy_pointer(false);
        if (check == ProjectVersion::Missing)
            show_box(m_host.text(141) + QLatin1Char('!'), m_host.text(140), MsgIcon::Error, {});
        else
            show_box(m_host.text(241) + QStringLiteral(" '") + path + QStringLiteral("'!"), m_host.text(140),
                     MsgIcon::Error, {});
        m_host.set_status_render([](const UiHost& host) { return host.text(140) + QLatin1Char('.'); });
        return;
    }
    if (!values.usable()) {
        // A value the page cannot hold: nothing of the file is shown, the open project stays.
        m_host.set_busy_pointer(false);
        show_box(
            QStringLiteral("Error") + QStringLiteral("\r\n") + path + QStringLiteral(": ") + values.refusal(),
            QString(), MsgIcon::Error, {});
        m_host.set_status_render([](const UiHost& host) { return host.text(140) + QLatin1Char('.'); });
        return;
    }

    m_config.show_project(values.bytes);

    m_state.project_path = path;
    m_shell.show_caption(file_name_part(path));
    m_state.project_folder = folder_part(path);
    m_shell.page_switch();
    recent_files_update();

    m_language.load_language();
    m_host.set_status(m_settings_failure);  // empty unless the recent list could not be stored
    m_config.mark_unchanged();
    m_host.set_busy_pointer(false);
}

void ProjectController::project_save(const QString& path, std::function<void()> then) {
    m_settings_failure.clear();
    const QString folder = folder_part(path);
    if (!folder_write_check(folder)) {
        m_save_outcome = SaveOutcome::FolderRefused;
        show_box(m_host.text(117) + folder + m_host.text(118) + kParagraph + m_host.text(119),
                 m_host.text(116), MsgIcon::Warning, std::move(then));
        return;
    }

    m_host.set_status(m_host.text(131));
    m_shell.show_status_now();
    m_host.set_busy_pointer(true);
    // The previous file is not deleted first: the new one replaces it only once it is complete.
    m_config.cv_image_build();
    ProjectBytes bytes;
    for (int i = 0; i < kProjectBytes; ++i) bytes[size_t(i)] = m_config.image()[i];
    const ProjectWriteResult written = project_file_write(path, version_caption(m_version), bytes);
    if (!written.ok) {
        // Not shown as a saved project: path, caption, recent list and the changed flag stay,
        // and the previous file is there byte for byte.
        m_save_outcome = SaveOutcome::Failed;
        m_host.set_busy_pointer(false);
        m_host.set_status(file_write_failure_text(path, written));
        // The box names the step that failed.
        show_box(QStringLiteral("State: %1\r\nError: %2\r\n%3")
                     .arg(int(written.step))
                     .arg(written.error)
                     .arg(written.description),
                 QString(), MsgIcon::Error, std::move(then));
        return;
    }

    m_state.project_path = path;
    m_shell.show_caption(file_name_part(path));
    m_shell.page_switch();
    m_save_outcome = SaveOutcome::Saved;
    recent_files_update();
    m_config.mark_unchanged();
    m_host.set_status_render([failure = m_settings_failure](const UiHost& host) {
        return failure.isEmpty() ? host.text(63) : host.text(63) + QLatin1Char('\n') + failure;
    });
    m_host.set_busy_pointer(false);
    if (then) then();
}

void ProjectController::show_box(const QString& text, const QString& title, MsgIcon icon,
                                 std::function<void()> then) {
    WindowDialogs* dialogs = m_host.window_dialogs();
    if (!dialogs) {
        if (then) then();
        return;
    }
    dialogs->open_message_box(text, title, icon, MsgButtons::Ok,
                              [self = QPointer<ProjectController>(this), then = std::move(then)](MsgResult) {
                                  if (self && then) then();
                              });
}

void ProjectController::save_locked(const QString& path, std::function<void()> then) {
    // `then` runs once the controls are unlocked again, also when the save ended without a box.
    auto unlocked = std::make_shared<bool>(false);
    auto saved = std::make_shared<bool>(false);
    {
        const ControlsLock locked(m_host);
        project_save(path, [unlocked, saved, then] {
            if (*unlocked)
                then();
            else
                *saved = true;
        });
    }
    *unlocked = true;
    if (*saved) then();
}

// ----- project commands ------------------------------------------------------------------------

void ProjectController::unsaved_changes_prompt(std::function<void(bool)> then) {
    if (!m_config.changed()) return then(true);
    WindowDialogs* dialogs = m_host.window_dialogs();
    if (!dialogs) return then(false);  // nobody to ask: the edits stay
    const QString question = m_state.project_path.isEmpty()
                                 ? m_host.text(113)
                                 : m_host.text(114) + m_state.project_path + m_host.text(115);
    dialogs->open_message_box(
        question, m_host.text(112), MsgIcon::Question, MsgButtons::YesNoCancel,
        [self = QPointer<ProjectController>(this), then = std::move(then)](MsgResult answer) {
            if (!self) return;
            switch (answer) {
                case MsgResult::Yes:
                    // Edits that are in no file are not given up: a cancelled, refused or failed
                    // save stops the asking command.
                    self->mnu_datei_speichern_Click(
                        [self, then] { then(self && self->m_save_outcome == SaveOutcome::Saved); });
                    return;
                case MsgResult::No:
                    return then(true);
                default:
                    return then(false);
            }
        });
}

void ProjectController::mnu_datei_neu_Click() {
    unsaved_changes_prompt([this](bool go_on) {
        if (!go_on) return;
        m_config.config_set_defaults();
        m_state.project_path.clear();
        m_shell.show_caption(QString());
        m_shell.page_switch();
        m_host.set_status(QString());
        m_config.mark_unchanged();
    });
}

namespace {

FileDialogRequest project_dialog(bool save, const QString& folder, const QString& file_name,
                                 const QString& filter) {
    FileDialogRequest request;
    request.save = save;
    request.initial_folder = folder;
    request.file_name = file_name;
    request.default_ext = kProjectExtension;
    request.filter = filter;
    return request;
}

// The folder of a file that a dialog returned, as the working folder.
QString folder_of(const QString& file) {
    return QFileInfo(file).absolutePath();
}

}  // namespace

void ProjectController::mnu_datei_oeffnen_Click() {
    unsaved_changes_prompt([this](bool go_on) {
        WindowDialogs* dialogs = m_host.window_dialogs();
        if (!go_on || !dialogs) return;
        dialogs->open_file_dialog(
            project_dialog(false, m_state.project_folder, m_dialog_file_name, m_host.text(120)),
            [self = QPointer<ProjectController>(this)](std::optional<QString> chosen) {
                if (!self || !chosen || chosen->isEmpty()) return;
                self->m_dialog_file_name = *chosen;
                self->m_working_folder = folder_of(*chosen);
                self->m_state.last_used_folder = self->m_working_folder;
                {
                    const ControlsLock locked(self->m_host);
                    self->project_load(*chosen);
                }
                self->m_dialog_file_name.clear();
            });
    });
}

void ProjectController::mnu_recent_Click(int index) {
    const QString path = m_recent_files.value(index);  // taken before any question
    if (path.isEmpty()) return;
    unsaved_changes_prompt([this, path](bool go_on) {
        if (!go_on) return;
        m_state.project_folder = m_working_folder;
        const ControlsLock locked(m_host);
        project_load(path);
    });
}

void ProjectController::mnu_datei_speichern_Click(std::function<void()> then) {
    m_save_outcome = SaveOutcome::Cancelled;
    // The unsaved mark is cleared by a save that wrote the file, and by nothing else here.
    auto finish = [this, then = std::move(then)] {
        m_state.project_folder = m_working_folder;
        if (then) then();
    };
    if (m_state.project_path.isEmpty()) return mnu_datei_speichern_unter_Click(std::move(finish));
    save_locked(m_state.project_path, [this, finish = std::move(finish)] {
        // The project's own folder refused the file: the user picks another one.
        if (m_save_outcome == SaveOutcome::FolderRefused) return mnu_datei_speichern_unter_Click(finish);
        finish();
    });
}

void ProjectController::mnu_datei_speichern_unter_Click(std::function<void()> then) {
    WindowDialogs* dialogs = m_host.window_dialogs();
    if (!dialogs) {
        m_save_outcome = SaveOutcome::Cancelled;
        if (then) then();
        return;
    }
    dialogs->open_file_dialog(
        project_dialog(true, m_state.project_folder, m_dialog_file_name, m_host.text(120)),
        [self = QPointer<ProjectController>(this), then = std::move(then)](std::optional<QString> chosen) {
            if (self) self->save_as_chosen(chosen, then);
        });
}

void ProjectController::save_as_chosen(const std::optional<QString>& chosen, std::function<void()> then) {
    if (!chosen || chosen->isEmpty()) {
        m_save_outcome = SaveOutcome::Cancelled;
        if (then) then();
        return;
    }
    m_dialog_file_name = *chosen;
    m_working_folder = folder_of(*chosen);
    m_state.last_used_folder = m_working_folder;
    const QString folder = folder_part(*chosen);
    if (folder_marked_read_only(folder)) {
        m_save_outcome = SaveOutcome::FolderRefused;
        // The warning asks for another folder: the dialog opens again once it is closed.
        show_box(m_host.text(117) + folder + m_host.text(118) + kParagraph + m_host.text(119),
                 m_host.text(116), MsgIcon::Warning, [this, then] { mnu_datei_speichern_unter_Click(then); });
        return;
    }
    save_locked(*chosen, [this, then] {
        if (m_save_outcome == SaveOutcome::FolderRefused) return mnu_datei_speichern_unter_Click(then);
        m_dialog_file_name.clear();
        m_state.project_folder = m_working_folder;
        if (then) then();
    });
}

void ProjectController::config_read_may_replace_edits(std::function<void(bool)> then) {
    unsaved_changes_prompt(std::move(then));
}

void ProjectController::recent_files_update() {
    if (!::recent_files_update(m_recent_files, m_state.project_path)) return;
    m_recent_added.removeAll(m_state.project_path);
    m_recent_added.prepend(m_state.project_path);
    settings_save();
    // The reload refreshes the menus from the file. It would also read project_path back, cut to
    // the file's 254-character values: a long path would then name another file on the next Save.
    const QString open_project = m_state.project_path;
    settings_load();
    m_state.project_path = open_project;
}

// ----- settings --------------------------------------------------------------------------------

namespace {

QString unread_reason(ReadStatus status) {
    switch (status) {
        case ReadStatus::TooLarge:
            return ProjectController::tr("it is larger than 1 MiB");
        case ReadStatus::NotRegular:
            return ProjectController::tr("it is no regular file");
        default:
            return ProjectController::tr("it cannot be read");
    }
}

}  // namespace

QString ProjectController::settings_unread_text() const {
    QStringList unread;
    for (const SettingsValues::Unread& file : m_settings_unread)
        unread << tr("The settings file %1 was not read (%2); the defaults apply.")
                      .arg(QDir::toNativeSeparators(file.path), unread_reason(file.status));
    return unread.join(QLatin1Char('\n'));
}

void ProjectController::settings_load() {
    const SettingsValues values = settings_read(m_settings.settings_files(), m_settings.program_folder());
    m_read = values;
    m_recent_added.clear();
    m_settings_unread = values.unread;

    m_state.language_name = values.language_name;
    m_language.language_menu_check();

    m_auto_update = values.auto_update;
    if (m_entries.auto_update) m_entries.auto_update->setChecked(m_auto_update);

    if (values.port_number) m_link.set_port_number(quint8(*values.port_number));

    m_state.project_path = values.last_file;

    m_recent_files = values.recent_files;
    for (int i = 0; i < kRecentFiles; ++i) {
        QAction* entry = m_entries.recent[size_t(i)];
        if (!entry) continue;
        const QString& path = m_recent_files[i];
        if (!path.isEmpty()) entry->setText(recent_file_caption(i, path));
        entry->setVisible(!path.isEmpty());
    }

    m_state.project_folder = values.project_folder;
}

void ProjectController::settings_save() {
    recent_files_normalise(m_recent_files);
    // Only what this window changed since it last read the file; the file is read again as it is
    // now, so what another window stored meanwhile stays.
    SettingsChanges changes;
    if (m_state.project_path != m_read.last_file) changes.last_file = m_state.project_path;
    // English standing in for a language without a file (or none) is no choice of this window.
    const bool stood_in =
        m_state.language_name == QLatin1String("English") &&
        !QFileInfo(QDir(m_settings.program_folder()).filePath(m_read.language_name + QStringLiteral(".lang")))
             .isFile();
    if (m_state.language_name != m_read.language_name && !stood_in)
        changes.language_name = m_state.language_name;
    if (m_auto_update != m_read.auto_update) changes.auto_update = m_auto_update;
    if (!m_state.last_used_folder.isEmpty() && m_state.last_used_folder != m_read.last_used_folder)
        changes.last_used_folder = m_state.last_used_folder;
    if (!m_recent_added.isEmpty()) {
        const SettingsValues now = settings_read(m_settings.settings_files(), m_settings.program_folder());
        changes.recent_files = recent_files_merge(now.recent_files, m_recent_added);
    }
    // Keys the file does not hold yet get this window's values: nobody else stored one.
    SettingsChanges if_missing;
    if_missing.last_file = m_state.project_path;
    if_missing.language_name = m_state.language_name;
    if_missing.auto_update = m_auto_update;
    if_missing.recent_files = m_recent_files;
    // A failed write leaves the file as it was; the values then last until the program ends,
    // and the status line says so.
    const FileWriteResult written = settings_write(m_settings.settings_path(), changes, if_missing);
    m_settings_failure =
        written.ok ? QString() : file_write_failure_text(m_settings.settings_path(), written);
    if (!written.ok) {
        m_host.set_status(m_settings_failure);
        return;
    }
    // What was written is what the file holds now, as if read.
    if (changes.last_file) m_read.last_file = *changes.last_file;
    if (changes.language_name) m_read.language_name = *changes.language_name;
    if (changes.auto_update) m_read.auto_update = *changes.auto_update;
    if (changes.last_used_folder) m_read.last_used_folder = *changes.last_used_folder;
    if (changes.recent_files) {
        m_recent_files = *changes.recent_files;
        m_read.recent_files = m_recent_files;
        m_recent_added.clear();
    }
}

void ProjectController::mnu_auto_update_Click() {
    m_auto_update = !m_auto_update;
    if (m_entries.auto_update) m_entries.auto_update->setChecked(m_auto_update);
    settings_save();
}
