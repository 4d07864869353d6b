/*
 * Reads the settings from one or more INI files and writes changed keys back to a single one.
 * Reading goes through SettingsLayers, which searches the files in the given order for each key;
 * settings_read then turns the texts into typed values with defaults. Each write loads its file
 * again, sets keys and ends in save_if_changed, so keys it does not set keep what the file held at
 * that load.
 */
#include "project/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <vector>

#include "common/number_text.h"
#include "platform/ini_file.h"
#include "project/recent_files.h"

namespace {

QString recent_key(int index) {
    return QStringLiteral("RECENT_%1").arg(index + 1);
}

// The settings files in the order they are consulted, each read once.
class SettingsLayers {
public:
    explicit SettingsLayers(const QStringList& paths) {
        for (const QString& path : paths) {
            m_files.push_back(IniFile::load(path));
            const ReadStatus status = m_files.back().status();
            // A missing file is normal, as an overlay need not exist yet; any other failure is
            // listed in unread().
            if (status != ReadStatus::Ok && status != ReadStatus::Missing) m_unread.push_back({path, status});
        }
    }
    const std::vector<SettingsValues::Unread>& unread() const { return m_unread; }
    // Presence decides, not the text: a key that is there but empty wins over later files. An
    // empty LASTFILE in the overlay therefore hides the one in the program folder.
    QString value(const QString& section, const QString& key) const {
        for (const IniFile& file : m_files)
            if (file.contains(section, key)) return file.value(section, key, kSettingsReadCapacity);
        return QString();
    }

private:
    std::vector<IniFile> m_files;
    std::vector<SettingsValues::Unread> m_unread;
};

FileWriteResult save_if_changed(IniFile& file, const QString& path) {
    // Saving is skipped only for a file that was read Ok and has no changed key; with any other
    // status save() runs even without a change.
    if (!file.changed() && file.status() == ReadStatus::Ok) return {};
    return file.save(path);
}

}  // namespace

QString settings_absolute_path(const QString& value, const QString& program_folder) {
    if (value.isEmpty()) return value;
    // The search starts at index 1, so "C:\a" counts, with its match at 1, and ":\a" does not.
    // Both Windows forms are tested by hand because isAbsolutePath goes by the rules of the
    // current platform.
    const bool drive_letter = value.indexOf(QStringLiteral(":\\"), 1) >= 0;
    const bool network = value.contains(QStringLiteral("\\\\"));
    if (drive_letter || network || QDir::isAbsolutePath(value)) return value;
    return QDir(program_folder).filePath(value);
}

SettingsValues settings_read(const QStringList& paths, const QString& program_folder) {
    const SettingsLayers settings(paths);
    SettingsValues v;
    v.language_name = settings.value(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"));
    v.auto_update =
        whole_number_from_text(settings.value(QStringLiteral("UPDATES"), QStringLiteral("MODE"))) == 0;
    const qint64 port =
        whole_number_from_text(settings.value(QStringLiteral("RS232"), QStringLiteral("PORT")));
    // Tested on the 64-bit number before it is narrowed to int; 256 leaves port_number empty.
    if (port >= 0 && port <= 255) v.port_number = int(port);
    v.last_file = settings_absolute_path(settings.value(QStringLiteral("FILES"), QStringLiteral("LASTFILE")),
                                         program_folder);
    for (int i = 0; i < kRecentFiles; ++i)
        v.recent_files.append(settings.value(QStringLiteral("FILES"), recent_key(i)));
    // Must be read before the project folder, whose fallback below uses it.
    v.last_used_folder = settings.value(QStringLiteral("PATH"), QStringLiteral("LAST_USED"));
    v.project_folder = settings.value(QStringLiteral("PATH"), QStringLiteral("PROJECT"));
    if (v.project_folder.isEmpty())
        v.project_folder = settings_start_folder(program_folder, v.last_used_folder);
    v.unread = settings.unread();
    return v;
}

QString settings_start_folder(const QString& program_folder, const QString& last_used_folder) {
    // The stored folder is checked on each call, since it may have been deleted or renamed after
    // it was saved.
    if (!last_used_folder.isEmpty() && QFileInfo(last_used_folder).isDir()) return last_used_folder;
    // An installed program's data folder belongs to the package, even when root may write it.
    const QFileInfo program(program_folder);
    if (program.isDir() && program.isWritable() && !is_installed_data_folder(program_folder))
        return program_folder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

FileWriteResult settings_write(const QString& path, const SettingsChanges& given,
                               const SettingsChanges& if_missing) {
    IniFile file = IniFile::load(path);
    SettingsChanges changes = given;
    // All missing() questions come before the first set_value, so they are answered from the file
    // as loaded. A value in `given` takes precedence over the one in `if_missing`.
    const auto missing = [&file](const char* section, const QString& key) {
        return !file.contains(QString::fromLatin1(section), key);
    };
    if (!changes.last_file && if_missing.last_file && missing("FILES", QStringLiteral("LASTFILE")))
        changes.last_file = if_missing.last_file;
    if (!changes.language_name && if_missing.language_name && missing("SETTINGS", QStringLiteral("LANGUAGE")))
        changes.language_name = if_missing.language_name;
    if (!changes.auto_update && if_missing.auto_update && missing("UPDATES", QStringLiteral("MODE")))
        changes.auto_update = if_missing.auto_update;
    if (!changes.recent_files && if_missing.recent_files) {
        // The recent entries go together: one absent RECENT key is enough for the whole list of
        // `if_missing` to be written, over entries the file already has.
        bool any_missing = false;
        for (int i = 0; i < kRecentFiles; ++i) any_missing = any_missing || missing("FILES", recent_key(i));
        if (any_missing) changes.recent_files = if_missing.recent_files;
    }
    if (changes.last_file)
        file.set_value(QStringLiteral("FILES"), QStringLiteral("LASTFILE"), *changes.last_file);
    if (changes.language_name)
        file.set_value(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), *changes.language_name);
    // Stored inverted, as settings_read expects: on is 0, off is 1.
    if (changes.auto_update)
        file.set_value(QStringLiteral("UPDATES"), QStringLiteral("MODE"),
                       *changes.auto_update ? QStringLiteral("0") : QStringLiteral("1"));
    // value(i) gives an empty text past the end, so a short list empties the remaining keys, and
    // entries beyond kRecentFiles are not stored.
    if (changes.recent_files)
        for (int i = 0; i < kRecentFiles; ++i)
            file.set_value(QStringLiteral("FILES"), recent_key(i), changes.recent_files->value(i));
    if (changes.last_used_folder)
        file.set_value(QStringLiteral("PATH"), QStringLiteral("LAST_USED"), *changes.last_used_folder);
    return save_if_changed(file, path);
}

FileWriteResult settings_write(const QString& path, const QString& last_file, const QString& language_name,
                               bool auto_update, const QStringList& recent_files) {
    // last_used_folder stays without a value, so this overload leaves LAST_USED as the file holds
    // it.
    SettingsChanges all;
    all.last_file = last_file;
    all.language_name = language_name;
    all.auto_update = auto_update;
    all.recent_files = recent_files;
    return settings_write(path, all);
}

FileWriteResult settings_write_port(const QString& path, int port_number) {
    IniFile file = IniFile::load(path);
    file.set_value(QStringLiteral("RS232"), QStringLiteral("PORT"), QString::number(port_number));
    return save_if_changed(file, path);
}
