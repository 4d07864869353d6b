#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <functional>

#include "diagnostics/values/diagnostic_values.h"

class RecordingReader;

// A recording as CSV for spreadsheets: RFC 4180 (CRLF line ends, quotes only where a field needs
// them), UTF-8 without BOM, "." as decimal point whatever the locale, one header row, one row per
// whole frame. The values are those the display shows, without units.

// The header row, with its line end.
QByteArray csv_header();
// One frame's row, with its line end: `frame` from 0, `time_ms` since the first frame.
QByteArray csv_row(qint64 frame, qint64 time_ms, const DiagnosticValues& values);
// Appends one frame's row to `out` (the fast path of csv_row).
void append_csv_row(QByteArray& out, qint64 frame, qint64 time_ms, const DiagnosticValues& values);

// Takes the next piece of the CSV text; false when it could not be written (the sink keeps why).
using CsvSink = std::function<bool(const char* data, qint64 size)>;

// Writes the whole recording as CSV, a block at a time: memory use does not grow with the
// recording. False when reading the recording failed (`error` says why) or the sink refused.
bool write_csv(RecordingReader& recording, const CsvSink& sink, QString* error = nullptr);
// The same into `out`; `error` also says why a write failed.
bool write_csv(RecordingReader& recording, QIODevice& out, QString* error = nullptr);
