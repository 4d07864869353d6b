/*
 * Keeps the list of recent projects at a fixed length, newest first; recent_files_merge replays
 * one list's paths into another through recent_files_update.
 */
#include "project/recent_files.h"

void recent_files_normalise(QStringList& list) {
    while (list.size() < kRecentFiles) list.append(QString());
    while (list.size() > kRecentFiles) list.removeLast();
}

bool recent_files_update(QStringList& list, const QString& path) {
    recent_files_normalise(list);
    if (list[0] == path) return false;
    // One pass over entries 1..7 on the list as changed so far.
    for (int k = 1; k < kRecentFiles; ++k) {
        if (list[k] == path) {
            // Runs downwards so that each entry is copied before it is overwritten.
            for (int j = k; j > 0; --j) list[j] = list[j - 1];
            list[0] = path;
        }
    }
    // A path found above is entry 0 by now, so only a new one is inserted here.
    if (!list.contains(path)) {
        for (int j = kRecentFiles - 1; j > 0; --j) list[j] = list[j - 1];
        list[0] = path;
    }
    return true;
}

QString recent_file_caption(int index, const QString& path) {
    return QString::number(index + 1) + QStringLiteral(": ") +
           QString(path).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QStringList recent_files_merge(QStringList file_list, const QStringList& added) {
    recent_files_normalise(file_list);
    // Goes from oldest to newest: X, Y added to A gives X, Y, A.
    for (qsizetype i = added.size() - 1; i >= 0; --i)
        if (!added[i].isEmpty()) recent_files_update(file_list, added[i]);
    return file_list;
}
