#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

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
    QString project_folder;          // PATH/PROJECT, else settings_start_folder()
    QString last_used_folder;        // PATH/LAST_USED: the folder of the last file a dialog gave
    // Settings files that exist but were not read (too large, no regular file, unreadable): their
    // keys count as missing.
    struct Unread {
        QString path;
        ReadStatus status = ReadStatus::Failed;
    };
    std::vector<Unread> unread;
};

// Where the project and recording dialogs start when [PATH] PROJECT is empty: the folder last
// used when it still exists, else the program folder when it can be written and is not an
// installed program's data folder, else the user's documents folder (the home folder when the
// platform names none).
QString settings_start_folder(const QString& program_folder, const QString& last_used_folder);

// The keys a window changed since it last read the file; a key without a value keeps what the
// file holds (another window may have written it meanwhile).
struct SettingsChanges {
    std::optional<QString> last_file;
    std::optional<QString> language_name;
    std::optional<bool> auto_update;
    std::optional<QStringList> recent_files;
    std::optional<QString> last_used_folder;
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
// Reads the file as it is now and changes only the keys `changes` names, and adds the keys of
// `if_missing` that the file does not hold yet, in one replacement.
FileWriteResult settings_write(const QString& path, const SettingsChanges& changes,
                               const SettingsChanges& if_missing = {});

// A LASTFILE value that is neither empty nor absolute gets the program folder put in front of it.
// Absolute: a rooted path of this platform, a drive letter form (":\" from the second character
// on) or a network path (containing "\\").
QString settings_absolute_path(const QString& value, const QString& program_folder);
