#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <vector>

// A diagnostic recording: 256-byte frames one after the other, no header. Beside it, its time file
// (the recording's full name plus ".time"): for each frame the milliseconds since the first frame
// on the steady clock, stamped when its reply was complete, as an unsigned 32-bit little-endian
// number. Both files are created, replaced and cut to whole frames together.

// The path of the time file that belongs to `recording_path`.
QString time_file_path(const QString& recording_path);

// Writes frames and their stamps. A plain object without a thread of its own: whoever receives the
// frames (the window or a link thread) may write them; it does not depend on painting.
class RecordingWriter {
public:
    ~RecordingWriter() { close(); }

    // Creates (or replaces) the recording and its time file. False when either cannot be created;
    // error() says why, and neither is left open.
    bool open(const QString& path);
    // Appends exactly the 256 frame bytes of `reply` (bytes beyond them are not written, so later
    // frames never shift) and its stamp `steady_ms` (any steady clock in milliseconds; the first
    // frame's stamp counts as 0). Every write is checked: on a failure both files are cut back to
    // the frames written whole and closed, and the result is false; error() says why.
    bool append(QByteArrayView reply, qint64 steady_ms);
    // Flushes, syncs and closes both files. False when that failed (error() says why).
    bool close();
    bool is_open() const { return m_frames_file.isOpen(); }
    QString error() const { return m_error; }
    // Frames written whole so far.
    quint32 frames() const { return m_frames; }
    // Milliseconds of the last frame written since the first.
    qint64 last_time_ms() const { return m_last_ms; }

private:
    bool fail(const QFile& file);

    QFile m_frames_file;
    QFile m_time_file;
    quint32 m_frames = 0;
    qint64 m_first_stamp = 0;
    qint64 m_last_ms = 0;
    QString m_error;
};

// Reads a recording frame by frame without loading it whole: the file and its time file are
// memory-mapped (or, where that fails, read per frame), so hours of recording cost nothing to load.
// Both are opened without blocking and refused unless they are regular files, so a FIFO or a
// device in their place never stalls the reader.
class RecordingReader {
public:
    // Milliseconds a frame past the end of the time file adds (the poll interval).
    static constexpr qint64 kFrameMsAfterTimeFile = 25;
    // Milliseconds a frame of a recording without time file stands for (20 frames a second).
    static constexpr qint64 kFrameMsWithoutTimeFile = 50;

    // False when the file cannot be opened; error() says why. A partial frame at the end is ignored.
    // The time file is read when present; entries past the last whole frame are ignored.
    bool open(const QString& path);
    void close();
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    // Whole frames in the file.
    qint64 frame_count() const { return m_frames; }
    // Frame `index` (0-based) as 256 bytes; empty when out of range or unreadable.
    QByteArray frame(qint64 index);
    // The frame's time since the first frame, in milliseconds: from the time file; past its end the
    // last stamp plus 25 ms a frame; without a time file index / 20 s.
    qint64 frame_time_ms(qint64 index) const;
    bool has_time_file() const { return m_has_times; }
    // The last frame whose time is at most `ms` (0 when none is).
    qint64 frame_at_time(qint64 ms) const;
    // The recording's size on disk in bytes.
    qint64 size() const { return m_frames * 256; }

    // Sequential reading for a pass over the whole recording that must not keep it in memory:
    // reads frames `first` .. `first + count - 1` with plain reads (not through the maps), their
    // bytes into `frames` (count * 256) and their times into `times_ms`. False when a read failed.
    bool read_block(qint64 first, qint64 count, QByteArray& frames, std::vector<qint64>& times_ms);

private:
    quint32 stamp(qint64 index) const;

    QString m_path;
    QFile m_file;
    QFile m_times_file;
    const uchar* m_map = nullptr;
    const uchar* m_times_map = nullptr;
    qint64 m_frames = 0;
    bool m_has_times = false;
    qint64 m_stamps = 0;       // entries of the time file that belong to whole frames
    quint32 m_last_stamp = 0;  // the last of them
    QString m_error;
};
