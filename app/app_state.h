#pragma once

#include <QString>

// What the window's features share: the open project and the language. The window owns it; each
// controller reads and changes it where its commands do. (The configuration and its unsaved mark
// belong to ConfigController.)
struct AppState {
    QString project_path;
    QString project_folder;
    QString language_name = QStringLiteral("Deutsch");
    // The folder of the last file a project or recording dialog returned ([PATH] LAST_USED).
    QString last_used_folder;
};
