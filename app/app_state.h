#pragma once

#include <QString>

// What the window's features share: the open project, whether its configuration has unsaved edits,
// the language, and the step a failing save had reached. The window owns it; each controller
// reads and changes it where its commands do.
struct AppState {
    QString project_path;
    QString project_folder;
    bool config_changed = false;
    // Set while a project or the New command fills the page: its changes are no edits.
    bool loading_config = false;
    QString language_name = QStringLiteral("Deutsch");
    int error_state = 0;
    // The folder of the last file a project or recording dialog returned ([PATH] LAST_USED).
    QString last_used_folder;
};
