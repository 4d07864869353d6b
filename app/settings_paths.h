#pragma once

#include <QString>
#include <QStringList>

// The settings files of one program folder, settled on first use: the overlay decision must not
// flip while the program runs.
class SettingsPaths {
public:
    explicit SettingsPaths(QString program_folder) : m_program_folder(std::move(program_folder)) {}
    const QString& program_folder() const { return m_program_folder; }
    // The settings file the program writes (quillon.ini).
    QString settings_path() const;
    // The settings files a read consults, first one wins.
    QStringList settings_files() const;
    // [FIRMWARE] ALLOW_PLACEHOLDER=1 in the settings file: placeholder images may go to a module.
    bool placeholder_allowed() const;
    // [FIRMWARE] VERIFY (default 1): after an update the module must report the image's version.
    bool firmware_verified() const;
    // [RS232] REPLY_LIMIT_MS: how long the identification waits for a complete reply.
    int reply_limit_ms() const;

private:
    void settle() const;
    QString m_program_folder;
    mutable QString m_settings_file;
    mutable QStringList m_read_files;
};
