#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/safe_file.h"
#include "project/program_folders.h"

// The program's settings file (quillon.ini): language, the automatic update check, the serial
// port, the last project, the recent projects and the folder of the project file dialogs.
inline constexpr int kSettingsReadCapacity = 255;  // longer values are cut to 254 characters

struct SettingsValues {
    QString language_name;
    bool auto_update = true;         // UPDATES/MODE: 0 (or missing) = on, any other number = off
    std::optional<int> port_number;  // RS232/PORT; empty when outside 0..255
    QString last_file;               // FILES/LASTFILE, made absolute
    QStringList recent_files;        // FILES/RECENT_1..8, always 8 entries
    QString project_folder;          // PATH/PROJECT, or the program folder
};

// Reads every key, each from the first of `paths` that holds it (settings_read_paths); each file
// is read once. A missing file, section or key gives the defaults; a file that is no regular file
// or far too large is ignored.
SettingsValues settings_read(const QStringList& paths, const QString& program_folder);

// What the program writes (LASTFILE, LANGUAGE, MODE, RECENT_1..8), as one replacement of the
// file that changes only these keys' lines; nothing is written when every value is as stored.
// PORT is written by the port list alone (settings_write_port) and PROJECT by nobody.
FileWriteResult settings_write(const QString& path, const QString& last_file, const QString& language_name,
                               bool auto_update, const QStringList& recent_files);
FileWriteResult settings_write_port(const QString& path, int port_number);

// A LASTFILE value that is neither empty nor absolute gets the program folder put in front of it.
// Absolute: a rooted path of this platform, a drive letter form (":\" from the second character
// on) or a network path (containing "\\").
QString settings_absolute_path(const QString& value, const QString& program_folder);
