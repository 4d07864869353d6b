/*
 * Decides which folder supplies the program's data and which quillon.ini files are read and
 * written. data_folder picks the program folder, and the settings functions take that folder as
 * input. settings_write_path and settings_read_paths both ask overlay_used, so the file written is
 * also the first one read. Nothing is cached: each call tests the folder again, with a short-lived
 * probe file where the test gets that far.
 */
#include "project/program_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

bool has_language_files(const QString& folder) {
    return !QDir(folder).entryList({QStringLiteral("*.lang")}, QDir::Files).isEmpty();
}

QString user_config(const QString& given) {
    if (!given.isEmpty()) return given;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The program may create and replace files in `folder`: a probe file can be made there and the
// folder is not marked read-only (the mark counts for root as well).
bool folder_writable(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir() || !(info.permissions() & QFileDevice::WriteOwner)) return false;
    // The destructor of QTemporaryFile deletes the probe, so nothing stays in the folder.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("quillon_XXXXXX.tmp")));
    return probe.open();
}

bool overlay_used(const QString& program_folder) {
    // Tested first, so no probe file is made in an installed data folder.
    if (is_installed_data_folder(program_folder)) return true;
    if (!folder_writable(program_folder)) return true;
    // A settings file that is read-only, or no regular file at all, is never replaced.
    const QFileInfo own(QDir(program_folder).filePath(kSettingsFileName));
    if (own.exists() && (!own.isFile() || !(own.permissions() & QFileDevice::WriteOwner))) return true;
    return false;
}

}  // namespace

QString data_folder(const QString& executable_folder) {
    if (has_language_files(executable_folder)) return executable_folder;
    // cleanPath resolves the ".." in the text alone: /usr/bin gives /usr/share/quillon, the ending
    // is_installed_data_folder looks for.
    const QString shared = QDir::cleanPath(executable_folder + QStringLiteral("/../share/quillon"));
    if (QFileInfo(shared).isDir()) return shared;
    return executable_folder;
}

bool is_installed_data_folder(const QString& folder) {
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    return path.endsWith(QStringLiteral("/share/quillon"));
}

QString settings_overlay_path(const QString& program_folder, const QString& user_config_folder) {
    // Symbolic links are resolved, so links to one folder share its overlay. The canonical path is
    // empty for a folder that does not exist; the cleaned absolute path is hashed then. Changing
    // the hashed text would leave existing overlays unfound.
    QString canonical = QFileInfo(program_folder).canonicalFilePath();
    if (canonical.isEmpty()) canonical = QDir::cleanPath(QDir(program_folder).absolutePath());
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return user_config(user_config_folder) + QStringLiteral("/quillon/") + QString::fromLatin1(hash) +
           QLatin1Char('/') + kSettingsFileName;
}

QString settings_write_path(const QString& program_folder, const QString& user_config_folder) {
    if (!overlay_used(program_folder)) return QDir(program_folder).filePath(kSettingsFileName);
    const QString overlay = settings_overlay_path(program_folder, user_config_folder);
    // The overlay's folder is made here and not in settings_read_paths, so reading alone creates
    // no folder.
    QDir().mkpath(QFileInfo(overlay).absolutePath());
    return overlay;
}

QStringList settings_read_paths(const QString& program_folder, const QString& user_config_folder) {
    const QString own = QDir(program_folder).filePath(kSettingsFileName);
    if (!overlay_used(program_folder)) return {own};
    return {settings_overlay_path(program_folder, user_config_folder), own};
}
