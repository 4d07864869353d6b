#pragma once

#include <QString>

#include "platform/http_client.h"

// The project upload: the current project file, as stored on disk, goes to the maker's upload
// script; the server accepts it by answering with the marker "***OK***" (exact case).

inline constexpr const char* kUploadPath = "/modellbau/service/projekt_upload/projekt_upload.php";
inline constexpr const char* kUploadAccepted = "***OK***";
inline constexpr const char* kUploadOkText = "Upload OK";
inline constexpr const char* kUploadErrorText = "Upload Error!";

// "Upload OK" when `reply` contains the marker anywhere, "Upload Error!" otherwise.
QString upload_verdict(const QString& reply);

// Posts `project_path` to `host` with two empty field values and returns the verdict text (blocks:
// see http_post_file).
QString upload_project_file(const QString& host, const QString& project_path, const HttpLimits& limits = {},
                            const std::atomic_bool* abort = nullptr);
