#pragma once

#include <QString>
#include <functional>

// A diagnostics recording (and its time file) as a CSV file, for the window and the command line
// alike: read a block at a time and written through a safe stream (a new file beside the target
// replaces it only once it is whole, flushed and synced), so memory stays the same for any length
// of recording and a failure or a cancel leaves the old file as it was.

// The window plays back recordings up to this size; larger ones it only exports.
inline constexpr qint64 kPlaybackMaxBytes = qint64(1) << 30;

struct CsvExport {
    enum class Outcome { Done, Cancelled, ReadFailed, WriteFailed };
    Outcome outcome = Outcome::Done;
    QString error;       // the reason, with the file it concerns
    qint64 frames = 0;   // frames exported
    qint64 last_ms = 0;  // time of the last frame since the first
    bool time_file = false;
    bool ok() const { return outcome == Outcome::Done; }
};

// Exports the recording at `recording_path` to `csv_path`. `cancelled` is asked between blocks.
CsvExport export_recording_csv(const QString& recording_path, const QString& csv_path,
                               const std::function<bool()>& cancelled = {});
