/*
 * Settles the settings paths of a program folder once and reads single options through them. The
 * getters reach settle() directly or through one another, so whichever runs first fixes both
 * paths; an empty path counts as not settled.
 */
#include "app/settings_paths.h"

#include "link/module_connection.h"
#include "platform/ini_file.h"
#include "project/program_folders.h"

void SettingsPaths::settle() const {
    if (!m_settings_file.isEmpty()) return;
    m_settings_file = settings_write_path(m_program_folder);
    m_read_files = settings_read_paths(m_program_folder);
}

QString SettingsPaths::settings_path() const {
    settle();
    return m_settings_file;
}

QStringList SettingsPaths::settings_files() const {
    settle();
    return m_read_files;
}

bool SettingsPaths::placeholder_allowed() const {
    return ini_read(settings_path(), QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"))
               .trimmed() == QLatin1String("1");
}

// Only 0 switches the check off; 1, other text or an empty value leaves it on.
bool SettingsPaths::firmware_verified() const {
    return ini_read(settings_path(), QStringLiteral("FIRMWARE"), QStringLiteral("VERIFY")).trimmed() !=
           QLatin1String("0");
}

int SettingsPaths::reply_limit_ms() const {
    return reply_limit_ms_from_setting(
        ini_read_first(settings_files(), QStringLiteral("RS232"), QStringLiteral("REPLY_LIMIT_MS")));
}
