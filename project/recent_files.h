#pragma once

#include <QString>
#include <QStringList>

// The list of the most recent projects, entry 0 the most recent; an empty entry holds no project.
inline constexpr int kRecentFiles = 8;

// Brings `list` to kRecentFiles entries (missing entries empty, surplus dropped).
void recent_files_normalise(QStringList& list);

// Puts `path` at the top of the list, comparing paths exactly (letter case counts). An entry equal
// to `path` moves up with the entries above it sliding one place down; a new path pushes every
// entry one place down and drops the last. Returns false when `path` was entry 0 already and
// nothing changed.
bool recent_files_update(QStringList& list, const QString& path);

// The menu caption of entry `index`: its number, ": " and the path with "&" doubled, so that the
// menu shows the ampersand instead of taking it as an access-key mark.
QString recent_file_caption(int index, const QString& path);

// The list a window stores when another window may have changed the file's list meanwhile: the
// paths this window put at the top since it last read the file (`added`, newest first) moved to
// the top of the file's list as recent_files_update does, so both windows' entries stay.
QStringList recent_files_merge(QStringList file_list, const QStringList& added);
