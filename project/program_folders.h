#pragma once

#include <QString>
#include <QStringList>

// Where the program finds its data and keeps its settings (QtCore only; the command line and the
// package use the same rules).
//
// The program folder is the folder of the executable while language files sit beside it (a build
// tree, a copied folder, Windows). An installed program has its data in `../share/quillon`
// relative to the executable; that folder is then the program folder.
//
// Settings are read from quillon.ini in the program folder. Where that folder cannot be written,
// and always for an installed program (even as root), the keys the program writes go to an
// overlay file of its own in the user's configuration folder, one per program folder:
//   <user configuration folder>/quillon/<first 16 hex digits of the SHA-1 of the canonical
//   program folder path>/quillon.ini
// Reads then take the overlay first, then the program folder's quillon.ini, then the defaults,
// so hand-made keys of the shipped file (DEVICE_n, [MAKER], [FIRMWARE]) stay in effect.

inline const QString kSettingsFileName = QStringLiteral("quillon.ini");

// The program folder for an executable in `executable_folder`.
QString data_folder(const QString& executable_folder);

// `folder` is the data folder of an installed program: ".../share/quillon".
bool is_installed_data_folder(const QString& folder);

// The overlay file of `program_folder` below `user_config_folder` (empty: the platform's user
// configuration folder, ~/.config on Linux).
QString settings_overlay_path(const QString& program_folder, const QString& user_config_folder = QString());

// The settings file the program writes: the program folder's quillon.ini when the folder and the
// file may be written and the program is not installed, the overlay otherwise.
QString settings_write_path(const QString& program_folder, const QString& user_config_folder = QString());

// The files a settings read consults, the first that holds a key wins: the overlay (only where it
// is the write path) and the program folder's quillon.ini.
QStringList settings_read_paths(const QString& program_folder, const QString& user_config_folder = QString());
