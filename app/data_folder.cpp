/*
 * Picks the program's data folder by looking for language files beside the executable first.
 */
#include "app/data_folder.h"

#include <QDir>
#include <QFileInfo>

QString program_data_folder(const QString& executable_folder) {
    if (!QDir(executable_folder).entryList({QStringLiteral("*.lang")}, QDir::Files).isEmpty())
        return executable_folder;
    // For /usr/bin this gives /usr/share/quillon.
    const QString shared = QDir::cleanPath(executable_folder + QStringLiteral("/../share/quillon"));
    if (QFileInfo(shared).isDir()) return shared;
    return executable_folder;
}
