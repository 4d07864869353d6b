/*
 * Sends a project file to a server by HTTP POST and turns the result into a message for the user.
 * The posting function only gathers the outcome and the reply text; a separate function, which
 * does no network work itself, judges them, and the verdict then words itself for display. No
 * state is kept between calls.
 */
#include "app/project_upload.h"

#include <QCoreApplication>
#include <QDir>

QString UploadVerdict::text() const {
    if (accepted) return QString::fromLatin1(kUploadOkText);
    const QString verdict = QString::fromLatin1(kUploadErrorText);
    // Without a reason the line break is left out too, so the text stays a single line.
    return reason.isEmpty() ? verdict : verdict + QLatin1Char('\n') + reason;
}

UploadVerdict upload_verdict(const HttpOutcome& outcome, const QString& reply, const QString& host,
                             const QString& project_path, const HttpLimits& limits) {
    // Starts as not accepted with no reason; only the last branch of the Answered case sets
    // accepted, so an outcome that matches no case still counts as a failure.
    UploadVerdict verdict;
    switch (outcome.kind) {
        case HttpOutcome::Kind::NoFile:
            // NoFile covers two situations, told apart by the path: an empty one means the project
            // was never saved.
            verdict.reason =
                project_path.isEmpty()
                    ? QCoreApplication::translate("ProjectUpload",
                                                  "The project has no file yet: save it first.")
                    : QCoreApplication::translate("ProjectUpload", "The project file %1 cannot be read.")
                          .arg(QDir::toNativeSeparators(project_path));
            break;
        case HttpOutcome::Kind::NotReached:
            verdict.reason =
                QCoreApplication::translate("ProjectUpload", "The server %1 could not be reached.").arg(host);
            break;
        case HttpOutcome::Kind::TimedOut:
            verdict.reason =
                QCoreApplication::translate("ProjectUpload", "The server %1 did not answer within %2 s.")
                    .arg(host)
                    .arg(qMax<qint64>(1, limits.total_timeout_ms / 1000));
            break;
        case HttpOutcome::Kind::TooLarge:
            verdict.reason =
                QCoreApplication::translate("ProjectUpload", "The server's reply was larger than %1 bytes.")
                    .arg(limits.max_reply_bytes);
            break;
        case HttpOutcome::Kind::Aborted:
            verdict.reason = QCoreApplication::translate("ProjectUpload", "The upload was cancelled.");
            break;
        case HttpOutcome::Kind::BrokenOff:
            verdict.reason = QCoreApplication::translate(
                "ProjectUpload", "The transfer broke off before the server's reply was complete.");
            break;
        case HttpOutcome::Kind::Answered:
            // The status is tested before the marker, so a 302 or 500 reply is refused even if its
            // body holds the marker.
            if (outcome.status < 200 || outcome.status > 299)
                verdict.reason =
                    QCoreApplication::translate("ProjectUpload", "The server answered with HTTP status %1.")
                        .arg(outcome.status);
            else if (!reply.contains(QLatin1String(kUploadAccepted), Qt::CaseSensitive))
                verdict.reason =
                    QCoreApplication::translate("ProjectUpload", "The server did not accept the project.");
            else
                verdict.accepted = true;
            break;
    }
    return verdict;
}

UploadVerdict upload_project_file(const QString& host, const QString& project_path, const HttpLimits& limits,
                                  const std::atomic_bool* abort) {
    QString reply;
    HttpOutcome outcome;
    http_post_file(host, QString::fromLatin1(kUploadPath), project_path, QString(), QString(), reply, limits,
                   abort, &outcome);
    return upload_verdict(outcome, reply, host, project_path, limits);
}
