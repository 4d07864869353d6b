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
