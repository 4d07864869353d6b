/*
 * Converts one recording to CSV: write_csv pulls blocks from the reader and pushes text through a
 * callback into the safe stream, which is committed only after the last block. Each failure
 * returns early with its outcome and a message naming the file concerned.
 */
#include "diagnostics/recording_export.h"

#include "diagnostics/values/csv_export.h"
#include "diagnostics/values/recording.h"
#include "platform/safe_file.h"

CsvExport export_recording_csv(const QString& recording_path, const QString& csv_path,
                               const std::function<bool()>& cancelled) {
    CsvExport result;
    RecordingReader reader;
    if (!reader.open(recording_path)) {
        result.outcome = CsvExport::Outcome::ReadFailed;
        result.error = QStringLiteral("%1: %2").arg(recording_path, reader.error());
        return result;
    }
    SafeFileStream csv;
    if (!csv.open(csv_path)) {
        result.outcome = CsvExport::Outcome::WriteFailed;
        result.error = QStringLiteral("%1: %2").arg(csv_path, csv.result().description);
        return result;
    }
    bool stopped = false;
    QString read_error;
    const bool exported = write_csv(
        reader,
        [&](const char* data, qint64 size) {
            // Returning false is the only way to halt write_csv, and a failed write does the same,
            // so the flag records that this was a cancel.
            if (cancelled && cancelled()) {
                stopped = true;
                return false;
            }
            return csv.write(data, size);
        },
        &read_error);
    if (stopped) {
        csv.cancel();
        result.outcome = CsvExport::Outcome::Cancelled;
        return result;
    }
    // write_csv fills read_error only when reading a block fails; false with an empty text
    // therefore means the stream refused a write.
    if (!exported && !read_error.isEmpty()) {
        csv.cancel();
        result.outcome = CsvExport::Outcome::ReadFailed;
        result.error = QStringLiteral("%1: %2").arg(recording_path, read_error);
        return result;
    }
    const FileWriteResult written = exported ? csv.commit() : csv.result();
    if (!written.ok) {
        result.outcome = CsvExport::Outcome::WriteFailed;
        result.error = QStringLiteral("%1: %2").arg(csv_path, written.description);
        return result;
    }
    result.frames = reader.frame_count();
    // An empty recording still succeeds, with just the header line and a last time of 0.
    result.last_ms = reader.frame_count() > 0 ? reader.frame_time_ms(reader.frame_count() - 1) : 0;
    result.time_file = reader.has_time_file();
    return result;
}
