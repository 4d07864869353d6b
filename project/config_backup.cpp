/*
 * Saves a module's bytes as a project file in the backups folder, then deletes the oldest backups
 * beyond kBackupsKept. Pruning reads the time back out of the file names, so the code that builds
 * a name and the code that sorts names must agree on its format. A failure up to and including the
 * write returns an empty path before anything is pruned, with the reason in `error` unless that is
 * null.
 */
#include "project/config_backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <algorithm>

#include "platform/safe_file.h"
#include "project/project_file.h"

namespace {
quint8 byte_at(const QByteArray& bytes, int i) {
    return i < bytes.size() ? quint8(bytes[i]) : 0;
}

// The stamp of a backup's name, so that names of different modules and ports sort by time.
QString backup_stamp(const QString& file_name) {
    // Counted from the end: "A-B_20240102-030405-006_3.qo-kest" gives "20240102-030405-006". A
    // name with fewer than three parts is compared whole.
    const QStringList parts = file_name.split(QLatin1Char('_'));
    return parts.size() >= 3 ? parts.at(parts.size() - 2) : file_name;
}
}  // namespace

QString config_backup_write(const QString& data_folder, const QString& module_name, const QString& port,
                            const QByteArray& module_bytes, const QString& version_caption, QString* error,
                            const QDateTime& now) {
    const QDir dir(QDir(data_folder).filePath(QStringLiteral("backups")));
    if (!QDir().mkpath(dir.path())) {
        if (error)
            *error = QCoreApplication::translate("ConfigBackup", "the folder %1 cannot be created")
                         .arg(QDir::toNativeSeparators(dir.path()));
        return {};
    }
    // Several programs may write backups at once: the lock makes the name choice and the pruning
    // one step each.
    QLockFile lock(dir.filePath(QStringLiteral(".lock")));
    // lock() waits while another program holds the lock, so false means the lock file itself could
    // not be made.
    if (!lock.lock()) {
        // The lock file does not tell why; a probe written the same way as a backup does.
        const QString probe = dir.filePath(QStringLiteral(".probe"));
        const FileWriteResult tried = write_file_safely(probe, QByteArrayLiteral("0"));
        QFile::remove(probe);
        if (error) {
            *error = QCoreApplication::translate("ConfigBackup", "the folder %1 cannot be locked")
                         .arg(QDir::toNativeSeparators(dir.path()));
            if (!tried.ok) *error += QStringLiteral(": ") + tried.description;
        }
        return {};
    }
    QString safe_module = module_name.trimmed();
    // An underscore separates the name's parts and a slash would start a subfolder, so neither may
    // stay in a part.
    safe_module.replace(QLatin1Char('_'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('-'));
    QString safe_port = port;
    safe_port.replace(QLatin1Char('_'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('-'));
    QDateTime stamp = now;
    QString path;
    for (;;) {
        path = dir.filePath(
            QStringLiteral("%1_%2_%3.qo-kest")
                .arg(safe_module, stamp.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")), safe_port));
        if (!QFile::exists(path)) break;
        // A taken name moves the stamp on by 1 ms, 006 to 007, so no existing backup is
        // overwritten.
        stamp = stamp.addMSecs(1);
    }
    ProjectBytes bytes{};
    // Short input is filled up with zeros; bytes past kProjectBytes are dropped.
    for (int i = 0; i < kProjectBytes; ++i) bytes[size_t(i)] = byte_at(module_bytes, i);
    const FileWriteResult written = project_file_write(path, version_caption, bytes);
    if (!written.ok) {
        if (error)
            *error = QCoreApplication::translate("ConfigBackup", "%1 cannot be written: %2")
                         .arg(QDir::toNativeSeparators(path), written.description);
        return {};
    }
    QStringList names = dir.entryList({QStringLiteral("*.qo-kest")}, QDir::Files);
    // The stamp has a fixed width with the year first, so text order is time order.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return backup_stamp(a) < backup_stamp(b); });
    for (qsizetype i = 0; i + kBackupsKept < names.size(); ++i) QFile::remove(dir.filePath(names.at(i)));
    return path;
}
