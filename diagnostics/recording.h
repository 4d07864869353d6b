#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

// A diagnostic recording: 256-byte frames one after the other, no header, frame k standing for the
// time k / 20 s after the start.

// Writes frames to a new file. Every frame reaches the file at once (no buffering in the program),
// so a crash or an unplugged cable loses nothing already shown.
class RecordingWriter {
public:
    // Creates (or replaces) the file. False when it cannot be created; error() says why.
    bool open(const QString& path);
    // Appends exactly the 256 frame bytes of `reply` (bytes beyond them are not written, so later
    // frames never shift). False when the write failed.
    bool append(QByteArrayView reply);
    void close();
    bool is_open() const { return m_file.isOpen(); }
    QString error() const { return m_file.errorString(); }

private:
    QFile m_file;
};

// Reads a recording frame by frame without loading it whole: the file is memory-mapped (or, where
// that fails, read per frame), so hours of recording cost nothing to load.
class RecordingReader {
public:
    // False when the file cannot be opened; error() says why. A partial frame at the end is ignored.
    bool open(const QString& path);
    void close();
    QString error() const { return m_error; }
    // Whole frames in the file.
    qint64 frame_count() const { return m_frames; }
    // Frame `index` (0-based) as 256 bytes; empty when out of range or unreadable.
    QByteArray frame(qint64 index);

private:
    QFile m_file;
    const uchar* m_map = nullptr;
    qint64 m_frames = 0;
    QString m_error;
};
