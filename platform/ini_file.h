#pragma once

#include <QString>

// Profile-file access with the classic semantics: section and key names match without regard to
// letter case; a missing file, section or key reads as the empty text; a write replaces the key's
// value in place, appends the key at the end of its section, or appends the section at the end of
// the file, creating the file when needed. Files are 8-bit text in the platform's code page
// (UTF-8 here), lines end with CR LF when written.

// The value of `key` in `section`, at most `capacity - 1` characters.
QString ini_read(const QString& path, const QString& section, const QString& key, int capacity = 256);

// Writes one key. Returns false when the file could not be written.
bool ini_write(const QString& path, const QString& section, const QString& key, const QString& value);
