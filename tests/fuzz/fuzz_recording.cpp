// A recording picked for playback: any file, any length. Whole 256-byte frames are played; a
// partial frame at the end is ignored.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "diagnostics/values/diagnostic_frame.h"
#include "diagnostics/values/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = dir.filePath(QStringLiteral("recording.dat"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(bytes);
    }
    RecordingReader reader;
    if (!reader.open(path)) __builtin_trap();
    const qint64 frames = reader.frame_count();
    if (frames != bytes.size() / DiagnosticFrame::kBytes) __builtin_trap();
    // Played in the order the slider moves: forwards, then a jump back to the start.
    for (qint64 i = 0; i < frames; ++i) {
        if (reader.frame(i) != bytes.mid(i * DiagnosticFrame::kBytes, DiagnosticFrame::kBytes))
            __builtin_trap();
    }
    if (frames > 0 && reader.frame(0) != bytes.left(DiagnosticFrame::kBytes)) __builtin_trap();
    if (!reader.frame(-1).isEmpty() || !reader.frame(frames).isEmpty()) __builtin_trap();
    // Opening again (another recording picked) starts afresh.
    if (!reader.open(path) || reader.frame_count() != frames) __builtin_trap();
    reader.close();
    if (reader.frame_count() != 0 || !reader.frame(0).isEmpty()) __builtin_trap();
    return 0;
}
