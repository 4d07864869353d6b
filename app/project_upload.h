#pragma once

#include <QString>

#include "platform/http_client.h"

// The project upload: the current project file, as stored on disk, goes to the maker's upload
// script; the server accepts it by answering with a success status (2xx) and a whole reply that
// holds the marker "***OK***" (exact case).

inline constexpr const char* kUploadPath = "/modellbau/service/projekt_upload/projekt_upload.php";
inline constexpr const char* kUploadAccepted = "***OK***";
inline constexpr const char* kUploadOkText = "Upload OK";
inline constexpr const char* kUploadErrorText = "Upload Error!";

// What the user is told of an upload.
struct UploadVerdict {
    bool accepted = false;
    QString reason;  // why it failed, translated; empty when accepted
    // "Upload OK", or "Upload Error!" with the reason on a second line.
    QString text() const;
};

// The verdict on a request that ended with `outcome` and `reply` (the marker counts only in a
// whole reply with a 2xx status, whatever else the reply says).
UploadVerdict upload_verdict(const HttpOutcome& outcome, const QString& reply, const QString& host,
                             const QString& project_path, const HttpLimits& limits);

// Posts `project_path` to `host` with two empty field values and returns the verdict (blocks:
// see http_post_file).
UploadVerdict upload_project_file(const QString& host, const QString& project_path,
                                  const HttpLimits& limits = {}, const std::atomic_bool* abort = nullptr);
