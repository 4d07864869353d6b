#pragma once

#include <QString>

// A path's separators: "/" everywhere, and "\" on Windows as well.
bool is_path_separator(QChar c);

// The text after the last separator (the whole path when it has none).
QString file_name_part(const QString& path);

// The text up to and including the last separator (empty when the path has none).
QString folder_part(const QString& path);
