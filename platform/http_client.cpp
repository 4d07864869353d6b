#include "platform/http_client.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace {

constexpr const char* kCrLf = "\r\n";

// What libcurl's callbacks of one transfer work with.
struct Transfer {
    QByteArray received;
    qint64 max_reply_bytes = 0;
    bool overflow = false;
    CURLcode result = CURLE_OK;
    const std::atomic_bool* abort_request = nullptr;  // set from another thread
    bool aborted = false;
};

size_t on_reply_bytes(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    if (transfer->received.size() + qint64(bytes) > transfer->max_reply_bytes) {
        transfer->overflow = true;
        return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    transfer->received.append(data, qsizetype(bytes));
    return bytes;
}

// libcurl calls this at least once a second, also while it waits for the server.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    if (transfer->abort_request && transfer->abort_request->load()) transfer->aborted = true;
    return transfer->aborted ? 1 : 0;
}

// libcurl's global set-up is not thread-safe: done once, before the first transfer.
void curl_global_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Failures before anything was sent: the reply stays as it was.
bool failed_before_sending(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_FAILED_INIT:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_OUT_OF_MEMORY:
            return true;
        default:
            return false;
    }
}

}  // namespace

QByteArray multipart_body(const QString& file_path, const QByteArray& content, const QString& value1,
                          const QString& value2) {
    const QByteArray separator = QByteArray("--") + kMultipartBoundary + kCrLf;
    QByteArray body;
    body.reserve(content.size() + file_path.size() + 300);
    body += separator;
    body += "Content-Disposition: form-data; name=\"datei\"; filename=\"" + file_path.toLocal8Bit() + "\"" +
            kCrLf;
    body += QByteArray("Content-Transfer-Encoding: binary") + kCrLf;
    body += QByteArray("Content-Type: application/octet-stream") + kCrLf;
    body += kCrLf;
    body += content;
    body += kCrLf;
    body += separator;
    body += QByteArray("Content-Disposition: form-data; name=\"variable1\"") + kCrLf;
    body += kCrLf;
    body += value1.toLocal8Bit() + kCrLf;
    body += separator;
    body += QByteArray("Content-Disposition: form-data; name=\"variable2\"") + kCrLf;
    body += kCrLf;
    body += value2.toLocal8Bit() + kCrLf;
    body += QByteArray("--") + kMultipartBoundary + "--";
    return body;
}

QString http_user_agent() {
    const QString executable = QCoreApplication::applicationFilePath();
    const QString name = QFileInfo(executable).completeBaseName();
    return name.isEmpty() ? QStringLiteral("Quillon") : name;
}

bool http_post_file(const QString& server, const QString& path, const QString& file_path,
                    const QString& value1, const QString& value2, QString& reply, const HttpLimits& limits,
                    const std::atomic_bool* abort, HttpOutcome* outcome) {
    HttpOutcome local;
    HttpOutcome& result = outcome ? *outcome : local;
    result = HttpOutcome();
    // Read the file first: a project without a file, or one that cannot be read, sends nothing.
    if (file_path.isEmpty()) return false;
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    file.close();
    result.kind = HttpOutcome::Kind::NotReached;
    if (server.trimmed().isEmpty()) return false;

    curl_global_once();
    CURL* curl = curl_easy_init();
    if (!curl) return false;

    const QByteArray body = multipart_body(file_path, content, value1, value2);
    const QByteArray url = (QStringLiteral("http://") + server.trimmed() + path).toLocal8Bit();
    const QByteArray agent = http_user_agent().toLocal8Bit();

    curl_slist* headers = nullptr;
    // Replaces libcurl's own Content-Type; the client adds no accepted-types list.
    headers = curl_slist_append(headers, kMultipartContentType);
    headers = curl_slist_append(headers, "Accept:");
    // Bypass caches on the way (HTTP/1.0 proxies know only Pragma).
    headers = curl_slist_append(headers, "Pragma: no-cache");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");

    Transfer transfer;
    transfer.max_reply_bytes = limits.max_reply_bytes;

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(curl, CURLOPT_HTTP09_ALLOWED, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(kReplyChunkBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_reply_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connect_timeout_ms));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limits.total_timeout_ms));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // timeouts without SIGALRM: callers run on a worker

    transfer.abort_request = abort;
    transfer.result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.status = int(status);
    result.error =
        transfer.result == CURLE_OK ? QString() : QString::fromUtf8(curl_easy_strerror(transfer.result));

    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (failed_before_sending(transfer.result)) return false;
    if (transfer.overflow || transfer.aborted || transfer.result == CURLE_OPERATION_TIMEDOUT ||
        transfer.result == CURLE_ABORTED_BY_CALLBACK) {
        result.kind = transfer.overflow  ? HttpOutcome::Kind::TooLarge
                      : transfer.aborted ? HttpOutcome::Kind::Aborted
                                         : HttpOutcome::Kind::TimedOut;
        reply.clear();
        return false;
    }
    // Any other outcome (including a connection that broke while reading) ends the read loop with
    // what arrived so far; the outcome tells a whole reply from one that broke off.
    result.kind = transfer.result == CURLE_OK ? HttpOutcome::Kind::Answered : HttpOutcome::Kind::BrokenOff;
    reply = QString::fromLocal8Bit(transfer.received);
    return true;
}
