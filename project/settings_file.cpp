#include "project/settings_file.h"

#include <QDir>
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
        for (const QString& path : paths) m_files.push_back(IniFile::load(path));
    }
    QString value(const QString& section, const QString& key) const {
        for (const IniFile& file : m_files)
            if (file.contains(section, key)) return file.value(section, key, kSettingsReadCapacity);
        return QString();
    }

private:
    std::vector<IniFile> m_files;
};

FileWriteResult save_if_changed(IniFile& file, const QString& path) {
    if (!file.changed() && file.status() == ReadStatus::Ok) return {};
    return file.save(path);
}

}  // namespace

QString settings_absolute_path(const QString& value, const QString& program_folder) {
    if (value.isEmpty()) return value;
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
    if (port >= 0 && port <= 255) v.port_number = int(port);
    v.last_file = settings_absolute_path(settings.value(QStringLiteral("FILES"), QStringLiteral("LASTFILE")),
                                         program_folder);
    for (int i = 0; i < kRecentFiles; ++i)
        v.recent_files.append(settings.value(QStringLiteral("FILES"), recent_key(i)));
    v.project_folder = settings.value(QStringLiteral("PATH"), QStringLiteral("PROJECT"));
    if (v.project_folder.isEmpty()) v.project_folder = program_folder;
    return v;
}

FileWriteResult settings_write(const QString& path, const QString& last_file, const QString& language_name,
                               bool auto_update, const QStringList& recent_files) {
    IniFile file = IniFile::load(path);
    file.set_value(QStringLiteral("FILES"), QStringLiteral("LASTFILE"), last_file);
    file.set_value(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), language_name);
    file.set_value(QStringLiteral("UPDATES"), QStringLiteral("MODE"),
                   auto_update ? QStringLiteral("0") : QStringLiteral("1"));
    for (int i = 0; i < kRecentFiles; ++i)
        file.set_value(QStringLiteral("FILES"), recent_key(i), recent_files.value(i));
    return save_if_changed(file, path);
}

FileWriteResult settings_write_port(const QString& path, int port_number) {
    IniFile file = IniFile::load(path);
    file.set_value(QStringLiteral("RS232"), QStringLiteral("PORT"), QString::number(port_number));
    return save_if_changed(file, path);
}
