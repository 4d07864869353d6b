#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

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

// Writes the whole recording as CSV to `out`. False when a write failed; `error` then says why.
bool write_csv(RecordingReader& recording, QIODevice& out, QString* error = nullptr);
