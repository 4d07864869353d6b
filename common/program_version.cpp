/*
 * Joins the version's parts into its text, puts the program name before that for captions, and
 * names the running Qt application.
 */
#include "common/program_version.h"

#include <QCoreApplication>

QString ProgramVersion::text() const {
    return QStringLiteral("V%1.%2%3%4").arg(major).arg(minor).arg(patch).arg(suffix);
}

QString version_caption(const ProgramVersion& version) {
    return QString::fromLatin1(kProgramName) + QLatin1Char(' ') + version.text();
}

void set_application_name() {
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}
