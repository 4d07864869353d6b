#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Backups of the module's configuration taken before each write: a project file
// backups/<module>_<yyyyMMdd-HHmmss-zzz>_<port>.qo-kest in `data_folder`, created uniquely under a
// lock file, the oldest removed beyond kBackupsKept. Returns the path, or an empty text on failure
// (`error` says why).
inline constexpr int kBackupsKept = 50;
QString config_backup_write(const QString& data_folder, const QString& module_name, const QString& port,
                            const QByteArray& module_bytes, const QString& version_caption, QString* error,
                            const QDateTime& now = QDateTime::currentDateTime());
