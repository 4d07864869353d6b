#include "app/frm_main_project.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

#include "app/frm_main_config.h"
#include "common/path_parts.h"
#include "common/program_version.h"
#include "platform/safe_file.h"
#include "project/project_file.h"
#include "project/recent_files.h"
#include "project/settings_file.h"

namespace {

const QString kProjectExtension = QStringLiteral("qo-kest");
const QString kParagraph = QStringLiteral("\r\n\r\n");
using SaveOutcome = frm_main::ProjectState::SaveOutcome;

}  // namespace

QString frm_main::settings_path() const {
    // Settled once per run: the overlay decision must not flip while the program runs.
    if (project->settings_file.isEmpty()) {
        project->settings_file = settings_write_path(m_program_folder);
        project->settings_read_files = settings_read_paths(m_program_folder);
    }
    return project->settings_file;
}

QStringList frm_main::settings_files() const {
    settings_path();
    return project->settings_read_files;
}

// ----- project files ---------------------------------------------------------------------------

void frm_main::project_load(const QString& path) {
    project->settings_failure.clear();
    set_status(text(443));
    show_status_now();
    set_busy_pointer(true);

    ProjectBytes bytes;
    for (int i = 0; i < kProjectBytes; ++i) bytes[size_t(i)] = config->image[i];
    const ProjectVersion check = project_file_read(path, bytes);
    if (check != ProjectVersion::Ok) {
        set_busy_pointer(false);
        if (check == ProjectVersion::Missing)
            dialogs().message_box(text(141) + QLatin1Char('!'), text(140), MsgIcon::Error, MsgButtons::Ok);
        else
            dialogs().message_box(text(241) + QStringLiteral(" '") + path + QStringLiteral("'!"), text(140),
                                  MsgIcon::Error, MsgButtons::Ok);
        set_status(text(140) + QLatin1Char('.'));
        return;
    }

    loading_config = true;
    for (int i = 0; i < kProjectBytes; ++i) config->image[i] = bytes[size_t(i)];
    cv_image_show();

    project_path = path;
    setWindowTitle(version_caption(program_version) + QStringLiteral(" - ") + file_name_part(path));
    project_folder = folder_part(path);
    page_switch();
    recent_files_update();

    loading_config = false;
    load_language();
    set_status(project->settings_failure);  // empty unless the recent list could not be stored
    config_changed = false;
    set_busy_pointer(false);
}

void frm_main::project_save(const QString& path) {
    project->settings_failure.clear();
    const QString folder = folder_part(path);
    if (!folder_write_check(folder)) {
        project->save_outcome = SaveOutcome::FolderRefused;
        dialogs().message_box(text(117) + folder + text(118) + kParagraph + text(119), text(116),
                              MsgIcon::Warning, MsgButtons::Ok);
        return;
    }

    set_status(text(131));
    show_status_now();
    set_busy_pointer(true);
    error_state = 1;
    // The previous file is not deleted first: the new one replaces it only once it is complete.
    error_state = 4;
    cv_image_build();
    ProjectBytes bytes;
    for (int i = 0; i < kProjectBytes; ++i) bytes[size_t(i)] = config->image[i];
    const FileWriteResult written = project_file_write(path, version_caption(program_version), bytes);
    if (!written.ok) {
        // Not shown as a saved project: path, caption, recent list and the changed flag stay,
        // and the previous file is there byte for byte.
        project->save_outcome = SaveOutcome::Failed;
        set_busy_pointer(false);
        set_status(file_write_failure_text(path, written));
        dialogs().message_box(QStringLiteral("State: %1\r\nError: %2\r\n%3")
                                  .arg(error_state)
                                  .arg(written.error)
                                  .arg(written.description),
                              QString(), MsgIcon::Error, MsgButtons::Ok);
        return;
    }

    project_path = path;
    setWindowTitle(version_caption(program_version) + QStringLiteral(" - ") + file_name_part(path));
    page_switch();
    project->save_outcome = SaveOutcome::Saved;
    recent_files_update();
    config_changed = false;
    set_status(project->settings_failure.isEmpty()
                   ? text(63)
                   : text(63) + QLatin1Char('\n') + project->settings_failure);
    set_busy_pointer(false);
}

// ----- project commands ------------------------------------------------------------------------

bool frm_main::unsaved_changes_prompt() {
    if (!config_changed) return true;
    const QString question = project_path.isEmpty() ? text(113) : text(114) + project_path + text(115);
    switch (dialogs().message_box(question, text(112), MsgIcon::Question, MsgButtons::YesNoCancel)) {
        case MsgResult::Yes:
            mnu_datei_speichern_Click();
            // Edits that are in no file are not given up: a cancelled, refused or failed save
            // stops the asking command.
            return project->save_outcome == SaveOutcome::Saved;
        case MsgResult::No:
            return true;
        default:
            return false;
    }
}

void frm_main::mnu_datei_neu_Click() {
    if (!unsaved_changes_prompt()) return;
    loading_config = true;
    config_set_defaults();
    project_path.clear();
    setWindowTitle(version_caption(program_version));
    page_switch();
    loading_config = false;
    set_status(QString());
    config_changed = false;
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

void frm_main::mnu_datei_oeffnen_Click() {
    if (!unsaved_changes_prompt()) return;
    const std::optional<QString> chosen =
        dialogs().file_dialog(project_dialog(false, project_folder, project->dialog_file_name, text(120)));
    if (!chosen || chosen->isEmpty()) return;
    project->dialog_file_name = *chosen;
    project->working_folder = folder_of(*chosen);
    link.controls_lock();
    project_load(*chosen);
    link.controls_unlock();
    project->dialog_file_name.clear();
}

void frm_main::mnu_recent_Click(int index) {
    const QString path = recent_files.value(index);  // taken before any question
    if (path.isEmpty()) return;
    if (!unsaved_changes_prompt()) return;
    project_folder = project->working_folder;
    link.controls_lock();
    project_load(path);
    link.controls_unlock();
}

void frm_main::mnu_datei_speichern_Click() {
    project->save_outcome = SaveOutcome::Cancelled;
    if (!project_path.isEmpty()) {
        link.controls_lock();
        project_save(project_path);
        link.controls_unlock();
        // The project's own folder refused the file: the user picks another one.
        if (project->save_outcome == SaveOutcome::FolderRefused) mnu_datei_speichern_unter_Click();
    } else {
        mnu_datei_speichern_unter_Click();
    }
    project_folder = project->working_folder;
    // config_changed is cleared by a save that wrote the file, and by nothing else here.
}

void frm_main::mnu_datei_speichern_unter_Click() {
    for (;;) {
        const std::optional<QString> chosen =
            dialogs().file_dialog(project_dialog(true, project_folder, project->dialog_file_name, text(120)));
        if (!chosen || chosen->isEmpty()) {
            project->save_outcome = SaveOutcome::Cancelled;
            return;
        }
        project->dialog_file_name = *chosen;
        project->working_folder = folder_of(*chosen);
        const QString folder = folder_part(*chosen);
        if (folder_marked_read_only(folder)) {
            project->save_outcome = SaveOutcome::FolderRefused;
            dialogs().message_box(text(117) + folder + text(118) + kParagraph + text(119), text(116),
                                  MsgIcon::Warning, MsgButtons::Ok);
            continue;  // the warning asks for another folder: the dialog opens again
        }
        link.controls_lock();
        project_save(*chosen);
        link.controls_unlock();
        if (project->save_outcome == SaveOutcome::FolderRefused) continue;
        project->dialog_file_name.clear();
        project_folder = project->working_folder;
        return;
    }
}

bool frm_main::config_read_may_replace_edits() {
    return unsaved_changes_prompt();
}

void frm_main::recent_files_update() {
    if (!::recent_files_update(recent_files, project_path)) return;
    settings_save();
    // The reload refreshes the menus from the file. It would also read project_path back, cut to
    // the file's 254-character values: a long path would then name another file on the next Save.
    const QString open_project = project_path;
    settings_load();
    project_path = open_project;
}

// ----- settings --------------------------------------------------------------------------------

void frm_main::settings_load() {
    const SettingsValues values = settings_read(settings_files(), m_program_folder);

    language_name = values.language_name;
    language_menu_check();

    auto_update = values.auto_update;
    if (mnu_auto_update) mnu_auto_update->setChecked(auto_update);

    if (values.port_number) link.set_port_number(quint8(*values.port_number));

    project_path = values.last_file;

    recent_files = values.recent_files;
    for (int i = 0; i < kRecentFiles; ++i) {
        QAction* entry = mnu_recent[size_t(i)];
        if (!entry) continue;
        const QString& path = recent_files[i];
        if (!path.isEmpty()) entry->setText(recent_file_caption(i, path));
        entry->setVisible(!path.isEmpty());
    }

    project_folder = values.project_folder;
}

void frm_main::settings_save() {
    recent_files_normalise(recent_files);
    // A failed write leaves the file as it was; the values then last until the program ends,
    // and the status line says so.
    const FileWriteResult written =
        settings_write(settings_path(), project_path, language_name, auto_update, recent_files);
    project->settings_failure = written.ok ? QString() : file_write_failure_text(settings_path(), written);
    if (!written.ok) set_status(project->settings_failure);
}

void frm_main::mnu_auto_update_Click() {
    auto_update = !auto_update;
    if (mnu_auto_update) mnu_auto_update->setChecked(auto_update);
    settings_save();
}
