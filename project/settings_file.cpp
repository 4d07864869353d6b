#include "project/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "common/number_text.h"
#include "platform/ini_file.h"
#include "project/recent_files.h"

namespace {

QString read(const QString& path, const QString& section, const QString& key) {
    return ini_read(path, section, key, kSettingsReadCapacity);
}

QString recent_key(int index) {
    return QStringLiteral("RECENT_%1").arg(index + 1);
}

}  // namespace

QString settings_absolute_path(const QString& value, const QString& program_folder) {
    if (value.isEmpty()) return value;
    const bool drive_letter = value.indexOf(QStringLiteral(":\\"), 1) >= 0;
    const bool network = value.contains(QStringLiteral("\\\\"));
    if (drive_letter || network || QDir::isAbsolutePath(value)) return value;
    return QDir(program_folder).filePath(value);
}

SettingsValues settings_read(const QString& path, const QString& program_folder) {
    SettingsValues v;
    v.language_name = read(path, QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"));
    v.auto_update =
        whole_number_from_text(read(path, QStringLiteral("UPDATES"), QStringLiteral("MODE"))) == 0;
    const qint64 port = whole_number_from_text(read(path, QStringLiteral("RS232"), QStringLiteral("PORT")));
    if (port >= 0 && port <= 255) v.port_number = int(port);
    v.last_file = settings_absolute_path(read(path, QStringLiteral("FILES"), QStringLiteral("LASTFILE")),
                                         program_folder);
    for (int i = 0; i < kRecentFiles; ++i)
        v.recent_files.append(read(path, QStringLiteral("FILES"), recent_key(i)));
    v.project_folder = read(path, QStringLiteral("PATH"), QStringLiteral("PROJECT"));
    if (v.project_folder.isEmpty()) v.project_folder = program_folder;
    return v;
}

bool settings_write(const QString& path, const QString& last_file, const QString& language_name,
                    bool auto_update, const QStringList& recent_files) {
    bool ok = ini_write(path, QStringLiteral("FILES"), QStringLiteral("LASTFILE"), last_file);
    ok &= ini_write(path, QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), language_name);
    ok &= ini_write(path, QStringLiteral("UPDATES"), QStringLiteral("MODE"),
                    auto_update ? QStringLiteral("0") : QStringLiteral("1"));
    for (int i = 0; i < kRecentFiles; ++i)
        ok &= ini_write(path, QStringLiteral("FILES"), recent_key(i), recent_files.value(i));
    return ok;
}

bool settings_write_port(const QString& path, int port_number) {
    return ini_write(path, QStringLiteral("RS232"), QStringLiteral("PORT"), QString::number(port_number));
}

QString settings_file_location(const QString& program_folder, const QString& fallback_folder) {
    const QString own = QDir(program_folder).filePath(kSettingsFileName);
    QTemporaryFile probe(QDir(program_folder).filePath(QStringLiteral("quillon_XXXXXX.tmp")));
    const bool folder_writable = QDir(program_folder).exists() && probe.open();
    probe.close();
    if (folder_writable && (!QFile::exists(own) || QFileInfo(own).isWritable())) return own;
    if (fallback_folder.isEmpty()) return own;
    QDir().mkpath(fallback_folder);
    const QString fallback = QDir(fallback_folder).filePath(kSettingsFileName);
    if (!QFile::exists(fallback) && QFile::exists(own) && QFile::copy(own, fallback))
        QFile::setPermissions(
            fallback, QFile::permissions(fallback) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    return fallback;
}
