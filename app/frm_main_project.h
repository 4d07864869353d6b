#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include "app/frm_main.h"

struct frm_main::ProjectState {
    // The settings file in use, settled on first use (the program folder, or the user's
    // configuration folder when the program folder cannot be written).
    QString settings_file;
    // The working folder: where the program started, then the folder of the last file that a
    // project file dialog returned. Save, Save as and the recent entries copy it into
    // project_folder.
    QString working_folder = QDir::currentPath();
    // The file dialogs' file name: kept after a dialog returned a file, cleared by Open and Save as
    // once they are done, so the next dialog normally starts without one.
    QString dialog_file_name;
    // How the last project_save, Save or Save as ended; the unsaved-changes question lets the
    // asking command go on only after Saved.
    enum class SaveOutcome { Saved, Cancelled, FolderRefused, Failed };
    SaveOutcome save_outcome = SaveOutcome::Cancelled;
    // The failure text of the last settings save that could not be written, empty after success;
    // a project load or save that wrote the settings shows it after its own status text.
    QString settings_failure;
    // The files a settings read consults (the overlay first where it is used).
    QStringList settings_read_files;
};
