#pragma once

#include <QString>

// The program folder an executable in `executable_folder` uses: the executable's own folder while
// language files sit beside it (the build tree, a copied program folder), otherwise the data folder
// of an installation, `../share/quillon`, when it exists.
QString program_data_folder(const QString& executable_folder);
