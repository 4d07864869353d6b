/*
 * Splits a path behind its last separator, so the folder part followed by the file name part gives
 * the path back.
 */
#include "common/path_parts.h"

bool is_path_separator(QChar c) {
#ifdef Q_OS_WIN
    if (c == QLatin1Char('\\')) return true;
#endif
    return c == QLatin1Char('/');
}

static qsizetype last_separator(const QString& path) {
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (is_path_separator(path[i])) return i;
    // Callers add 1, so -1 becomes position 0.
    return -1;
}

QString file_name_part(const QString& path) {
    return path.mid(last_separator(path) + 1);
}

QString folder_part(const QString& path) {
    return path.left(last_separator(path) + 1);
}
