#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The program's settings file (quillon.ini): language, the automatic update check, the serial
// port, the last project, the recent projects and the folder of the project file dialogs.
inline const QString kSettingsFileName = QStringLiteral("quillon.ini");
inline constexpr int kSettingsReadCapacity = 255;  // longer values are cut to 254 characters

struct SettingsValues {
    QString language_name;
    bool auto_update = true;         // UPDATES/MODE: 0 (or missing) = on, any other number = off
    std::optional<int> port_number;  // RS232/PORT; empty when outside 0..255
    QString last_file;               // FILES/LASTFILE, made absolute
    QStringList recent_files;        // FILES/RECENT_1..8, always 8 entries
    QString project_folder;          // PATH/PROJECT, or the program folder
};

// Reads every key. A missing file, section or key gives the defaults.
SettingsValues settings_read(const QString& path, const QString& program_folder);

// What the program writes (LASTFILE, LANGUAGE, MODE, RECENT_1..8), in this order. PORT is written
// by the port list alone (settings_write_port) and PROJECT by nobody. Returns false when a write
// failed; each write replaces the file only once its new text is complete.
bool settings_write(const QString& path, const QString& last_file, const QString& language_name,
                    bool auto_update, const QStringList& recent_files);
bool settings_write_port(const QString& path, int port_number);

// A LASTFILE value that is neither empty nor absolute gets the program folder put in front of it.
// Absolute: a rooted path of this platform, a drive letter form (":\" from the second character
// on) or a network path (containing "\\").
QString settings_absolute_path(const QString& value, const QString& program_folder);

// Where the settings file lives: quillon.ini in the program folder when that folder can be
// written, otherwise in `fallback_folder` (created when needed; seeded with a copy of the program
// folder's file when there is one, so shipped settings still apply).
QString settings_file_location(const QString& program_folder, const QString& fallback_folder);
