#include "platform/shell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

namespace {

// A scheme has two letters or more, so a drive letter ("C:\...") is read as a path; a host with a
// port ("localhost:8080/page") is an address without scheme.
bool has_scheme(const QString& target) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    static const QRegularExpression host_port(QStringLiteral("^[^/:]+:[0-9]+(/|$)"));
    return scheme.match(target).hasMatch() && !host_port.match(target).hasMatch();
}

// "www.example.org/modellbau", "localhost:8080/modellbau": a host name (with a dot or a port)
// before the first slash, no blanks.
bool looks_like_web_address(const QString& target) {
    if (target.contains(QLatin1Char(' ')) || QDir::isAbsolutePath(target)) return false;
    const QString host = target.section(QLatin1Char('/'), 0, 0);
    if (host.isEmpty() || host.startsWith(QLatin1Char('.'))) return false;
    return host.contains(QLatin1Char('.')) || host.contains(QLatin1Char(':'));
}

}  // namespace

int shell_open(const QString& target, const QString& working_folder) {
    if (target.trimmed().isEmpty()) return kShellFileNotFound;
    QUrl url;
    if (has_scheme(target)) {
        url = QUrl(target);
        if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return kShellFileNotFound;
    } else {
        const QFileInfo file(QDir(working_folder), target);
        if (file.exists())
            url = QUrl::fromLocalFile(file.absoluteFilePath());
        else if (looks_like_web_address(target))
            url = QUrl(QStringLiteral("http://") + target);
        else
            return kShellFileNotFound;
    }
    if (!url.isValid()) return kShellFileNotFound;
    return QDesktopServices::openUrl(url) ? kShellOk : kShellNoAssociation;
}

int shell_start(const QString& program, const QString& parameters, const QString& working_folder) {
    const QString path = QDir(working_folder).absoluteFilePath(program);
    if (!QFileInfo(path).isFile()) return kShellFileNotFound;
    QStringList arguments;
    if (!parameters.isEmpty()) arguments << parameters;
    return QProcess::startDetached(path, arguments, working_folder) ? kShellOk : kShellAccessDenied;
}

QString desktop_launcher() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return QStringLiteral("shell");
#else
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
}
