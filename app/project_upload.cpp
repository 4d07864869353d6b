#include "app/project_upload.h"

QString upload_verdict(const QString& reply) {
    return reply.contains(QLatin1String(kUploadAccepted), Qt::CaseSensitive)
               ? QString::fromLatin1(kUploadOkText)
               : QString::fromLatin1(kUploadErrorText);
}

QString upload_project_file(const QString& host, const QString& project_path, const HttpLimits& limits,
                            const std::atomic_bool* abort) {
    QString reply;
    http_post_file(host, QString::fromLatin1(kUploadPath), project_path, QString(), QString(), reply, limits,
                   abort);
    return upload_verdict(reply);
}
