#pragma once

#include <QDir>
#include <QString>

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
    // Set by project_save when the file could not be written (the previous file is left intact).
    bool save_failed = false;
};
