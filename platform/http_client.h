#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>

// One HTTP/1.0 POST of a file and two form fields as multipart form data (the maker's upload
// script), over libcurl. The request goes to port 80 unless the server names a port
// ("host:8080"); the system's proxy settings (http_proxy) apply.

// Bounds on one request, so that a server that never answers cannot hold the program for ever.
// Running out counts as a failed request.
struct HttpLimits {
    qint64 connect_timeout_ms = 10'000;
    qint64 total_timeout_ms = 60'000;
    qint64 max_reply_bytes = 1 << 20;
};

inline constexpr const char* kMultipartBoundary = "AaB03x";
inline constexpr const char* kMultipartContentType = "Content-Type: multipart/form-data, boundary=AaB03x";
inline constexpr int kReplyChunkBytes = 2048;

// The request body: the file under the field "datei" (its name is `file_path` as given, in the
// platform's 8-bit encoding), then the fields "variable1" and "variable2", boundary "AaB03x",
// the last bytes being the closing boundary without a line end.
QByteArray multipart_body(const QString& file_path, const QByteArray& content, const QString& value1,
                          const QString& value2);

// The user agent: the executable's file name without extension.
QString http_user_agent();

// How a request ended, for a caller that must tell success from failure beyond the reply's text.
struct HttpOutcome {
    enum class Kind {
        NoFile,      // no file named, or the file cannot be read: nothing was sent
        NotReached,  // the server could not be resolved or connected to: nothing was sent
        TimedOut,    // the time limits ran out
        TooLarge,    // the reply was larger than the limit
        Aborted,     // `abort` became true
        BrokenOff,   // the transfer broke off (reset, fewer body bytes than announced, …)
        Answered,    // a whole reply came; `status` holds its HTTP status (0: none)
    };
    Kind kind = Kind::NoFile;
    int status = 0;
    QString error;  // libcurl's description of a failure (English), for logs
};

// Posts the file `file_path` to `path` on `server`. `reply` is left untouched when the request
// could not be made (no file, no connection), otherwise it becomes the response body read back
// in chunks of at most 2048 bytes; status line and headers are not examined. Returns true when
// the request was sent and its reply read (also when the transfer broke off: `reply` then holds
// what arrived, and `outcome` says so). Running out of time, a reply larger than the limit or
// `abort` becoming true (seen within a second) empties the reply and returns false. Blocks the
// calling thread until then: the window runs it on a worker thread.
bool http_post_file(const QString& server, const QString& path, const QString& file_path,
                    const QString& value1, const QString& value2, QString& reply,
                    const HttpLimits& limits = {}, const std::atomic_bool* abort = nullptr,
                    HttpOutcome* outcome = nullptr);
