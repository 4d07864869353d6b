/*
 * Builds the updater's command line from version, window handle, host, mode and language, and
 * hands it to the shell with the program folder as working folder.
 */
#include "app/update_check.h"

#include <QDir>

#include "platform/shell.h"

QString update_arguments(const ProgramVersion& version, qint64 window, const QString& host, int mode,
                         const QString& language_name) {
    // Opens each field after the first: mode 1 with "Francais" ends the line with " *1 *gb".
    const QString field = QStringLiteral(" *");
    QString arguments = QStringLiteral("*") + QString::fromLatin1(kProgramName);
    arguments += field + version.text();
    arguments += field + QStringLiteral("Quillon.exe");  // a fixed name, whatever the executable is called
    arguments += field + QString::number(window);
    arguments += field + QStringLiteral("http://") + host + QString::fromLatin1(kUpdatePath);
    arguments += field + QString::number(mode);
    arguments +=
        field + (language_name == QLatin1String("Deutsch") ? QStringLiteral("de") : QStringLiteral("gb"));
    return arguments;
}

QString updater_path(const QString& program_folder) {
    return QDir(program_folder).absoluteFilePath(QString::fromLatin1(kUpdaterFile));
}

int start_updater(const QString& program_folder, const QString& arguments) {
    // The shell gets the bare file name here; the folder goes along separately as the working
    // folder.
    return shell_start(QString::fromLatin1(kUpdaterFile), arguments, program_folder);
}
