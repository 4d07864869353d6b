// Benchmark of the CSV export: a one-hour recording at 40 polls/s (144,000 frames, 36 MiB) with its
// time file, exported to a file on disk. Prints figures; never fails on a time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtEndian>

#include "diagnostics/values/csv_export.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/recording.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    constexpr int kFrames = 144000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hour.dat"));
    {
        RecordingWriter writer;
        if (!writer.open(path)) return 1;
        QByteArray frame(DiagnosticFrame::kBytes, '\0');
        for (int k = 0; k < kFrames; ++k) {
            for (int i = 1; i < frame.size(); ++i) frame[i] = char((k * 7 + i * 13) & 0xFF);
            if (!writer.append(frame, qint64(k) * 25 + (k % 3))) return 1;
        }
        if (!writer.close()) return 1;
    }
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        RecordingReader reader;
        if (!reader.open(path)) return 1;
        QFile csv(dir.filePath(QStringLiteral("hour.csv")));
        if (!csv.open(QIODevice::WriteOnly) || !write_csv(reader, csv)) return 1;
        csv.close();
        out << "CSV export of " << kFrames << " frames (open, decode, format, write " << csv.size() / 1048576
            << " MiB): " << clock.elapsed() << " ms (target < 1000 ms)\n";
    }
    return 0;
}
