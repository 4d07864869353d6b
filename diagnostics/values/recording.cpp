/*
 * Stores diagnostic frames in one file and their arrival times in a second file beside it, and
 * reads both back by frame index or by time. The frame file is plain 256-byte records without a
 * header, and the time file holds one little-endian 32-bit millisecond stamp per frame, so
 * positions follow from the index alone. The writer puts down the frame before its stamp; the
 * reader accepts fewer stamps than frames, or no time file at all, and fills in the remaining
 * times at a fixed spacing. Memory maps are an optional shortcut for single lookups, with
 * positioned reads as the fallback.
 */
#include "diagnostics/values/recording.h"

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diagnostics/values/diagnostic_frame.h"

#ifdef Q_OS_WIN
#include <io.h>

#include <QFileInfo>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Size of one entry in the time file; entry i belongs to frame i.
constexpr qint64 kStampBytes = 4;

// Flushing hands the data to the operating system; the second step asks it to put the data on the
// storage device.
bool sync_file(QFile& file) {
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}
}  // namespace

// The suffix goes after the complete name, extension included: "a.bin" gives "a.bin.time".
QString time_file_path(const QString& recording_path) {
    return recording_path + QStringLiteral(".time");
}

bool RecordingWriter::open(const QString& path) {
    // Finishes a recording still open. This comes before the resets because close() can set
    // m_error.
    close();
    m_error.clear();
    m_frames = 0;
    m_last_ms = 0;
    m_frames_file.setFileName(path);
    m_time_file.setFileName(time_file_path(path));
    // Unbuffered: every frame reaches the file at once, so a crash loses nothing already shown.
    const auto mode = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered;
    if (!m_frames_file.open(mode)) {
        m_error = m_frames_file.errorString();
        return false;
    }
    if (!m_time_file.open(mode)) {
        m_error = m_time_file.errorString();
        // A recording is open with both files or not at all.
        m_frames_file.close();
        return false;
    }
    return true;
}

// Ends the recording after a failed write. m_frames counts only frames whose stamp was written
// too, so with 3 of them the files are cut to 768 and 12 bytes.
bool RecordingWriter::fail(const QFile& file) {
    m_error = file.errorString();
    // Cut both files back to the frames written whole; a later reader then sees no half frame and
    // no stamp without its frame.
    m_frames_file.resize(qint64(m_frames) * DiagnosticFrame::kBytes);
    m_time_file.resize(qint64(m_frames) * kStampBytes);
    // close() syncs both files and may put an error of its own into m_error; the copy keeps the
    // write error that caused the stop.
    const QString error = m_error;
    close();
    m_error = error;
    return false;
}

// Stamps are relative to the first frame, which gets 0. `steady_ms` must not go back between
// calls: a stamp is not compared with the one before it, and frame_at_time() relies on ascending
// times.
bool RecordingWriter::append(QByteArrayView reply, qint64 steady_ms) {
    if (!is_open()) return false;
    // Only the first 256 bytes of a longer reply are stored, as the next record has to start right
    // behind them.
    const QByteArrayView frame = reply.first(qMin<qsizetype>(reply.size(), DiagnosticFrame::kBytes));
    if (m_frames == 0) m_first_stamp = steady_ms;
    const qint64 ms = qMax<qint64>(0, steady_ms - m_first_stamp);
    char stamp[kStampBytes];
    // Held at the largest 32-bit value (about 49.7 days) instead of wrapping round to 0.
    qToLittleEndian(quint32(qMin<qint64>(ms, 0xFFFFFFFF)), stamp);
    // Frame first, stamp second: if the program ends between the two writes, the file has a frame
    // without a stamp, which the reader can still give a time.
    if (m_frames_file.write(frame.data(), frame.size()) != frame.size()) return fail(m_frames_file);
    if (m_time_file.write(stamp, kStampBytes) != kStampBytes) return fail(m_time_file);
    // Counted only after both writes, because fail() cuts the files back to this number.
    ++m_frames;
    m_last_ms = ms;
    return true;
}

// Handles both files even if the first one fails and keeps the first error. With nothing open it
// returns true, so calling it again is harmless.
bool RecordingWriter::close() {
    bool ok = true;
    for (QFile* file : {&m_frames_file, &m_time_file}) {
        if (!file->isOpen()) continue;
        if (!sync_file(*file) && ok) {
            ok = false;
            m_error = file->errorString();
        }
        file->close();
        if (file->error() != QFileDevice::NoError && ok) {
            ok = false;
            m_error = file->errorString();
        }
    }
    return ok;
}

namespace {
// Opens `path` for reading without blocking (a FIFO without a writer would block an ordinary open)
// and only when it is a regular file. `missing` is set when there is no such file.
bool open_regular(QFile& file, const QString& path, QString* error, bool* missing) {
    *missing = false;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists()) {
        *missing = true;
        *error = QStringLiteral("no such file");
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("not a regular file");
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    return true;
#else
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY stops a terminal
    // device from becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *missing = errno == ENOENT;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    // Checks the descriptor rather than the path, so the file examined is the very one that will
    // be read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("not a regular file");
        return false;
    }
    // Reads of a regular file never wait; the flag only kept the open from blocking.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // From here on the QFile owns the descriptor and closes it; on failure it has to be closed by
    // hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    return true;
#endif
}

// Reads exactly `size` bytes at `offset` of an open file.
bool read_at(QFile& file, qint64 offset, char* into, qint64 size) {
#ifdef Q_OS_WIN
    return file.seek(offset) && file.read(into, size) == size;
#else
    // pread takes its own offset and leaves the file position alone. It may deliver less than
    // asked for or be interrupted by a signal, so the loop goes on until all bytes are there;
    // reaching the end of the file early counts as failure.
    const int fd = file.handle();
    while (size > 0) {
        const ssize_t got = ::pread(fd, into, size_t(size), off_t(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        offset += got;
        size -= got;
    }
    return true;
#endif
}
}  // namespace

// The frame file is required, the time file is not: if it does not exist, opening still succeeds.
// A time file that exists but cannot be opened or read makes the whole open fail, rather than
// showing made-up times.
bool RecordingReader::open(const QString& path) {
    close();
    bool missing = false;
    QString error;
    if (!open_regular(m_file, path, &error, &missing)) {
        m_error = error;
        return false;
    }
    m_path = path;
    // The division drops an incomplete record at the end: 1000 bytes give 3 frames.
    m_frames = m_file.size() / DiagnosticFrame::kBytes;
    // The map may fail and stay null; frame() then reads from the file.
    if (m_frames > 0) m_map = m_file.map(0, m_frames * DiagnosticFrame::kBytes);

    const QString times_path = time_file_path(path);
    if (open_regular(m_times_file, times_path, &error, &missing)) {
        m_has_times = true;
        // Stamps beyond the last whole frame are ignored.
        m_stamps = qMin(m_times_file.size() / kStampBytes, m_frames);
        if (m_stamps > 0) {
            m_times_map = m_times_file.map(0, m_stamps * kStampBytes);
            char last[kStampBytes];
            if (!read_at(m_times_file, (m_stamps - 1) * kStampBytes, last, kStampBytes)) {
                m_error = QStringLiteral("%1: %2").arg(times_path, m_times_file.errorString());
                close();
                // Set after close(), which clears m_error.
                m_error = QStringLiteral("%1: cannot be read").arg(times_path);
                return false;
            }
            // Kept because frame_time_ms() continues from it for frames without a stamp.
            m_last_stamp = qFromLittleEndian<quint32>(last);
        }
    } else if (!missing) {
        close();
        m_error = QStringLiteral("time file %1: %2").arg(times_path, error);
        return false;
    }
    return true;
}

void RecordingReader::close() {
    // The maps are released while their files are still open, and the pointers are set to null
    // because frame() and stamp() choose their path by them.
    if (m_map) m_file.unmap(const_cast<uchar*>(m_map));
    if (m_times_map) m_times_file.unmap(const_cast<uchar*>(m_times_map));
    m_map = nullptr;
    m_times_map = nullptr;
    if (m_file.isOpen()) m_file.close();
    if (m_times_file.isOpen()) m_times_file.close();
    m_frames = 0;
    m_has_times = false;
    m_stamps = 0;
    m_last_stamp = 0;
    m_error.clear();
    m_path.clear();
}

// Returns a copy of its own, valid after close(). An index out of range or a failed read gives an
// empty array.
QByteArray RecordingReader::frame(qint64 index) {
    if (index < 0 || index >= m_frames) return QByteArray();
    const qint64 offset = index * DiagnosticFrame::kBytes;
    if (m_map) return QByteArray(reinterpret_cast<const char*>(m_map + offset), DiagnosticFrame::kBytes);
    QByteArray bytes(DiagnosticFrame::kBytes, Qt::Uninitialized);
    return read_at(m_file, offset, bytes.data(), bytes.size()) ? bytes : QByteArray();
}

// The index must lie within 0 and m_stamps - 1; it is not checked here. The cast is needed because
// read_at() takes a non-const file.
quint32 RecordingReader::stamp(qint64 index) const {
    if (m_times_map) return qFromLittleEndian<quint32>(m_times_map + index * kStampBytes);
    char bytes[kStampBytes];
    auto& file = const_cast<QFile&>(m_times_file);
    return read_at(file, index * kStampBytes, bytes, kStampBytes) ? qFromLittleEndian<quint32>(bytes) : 0;
}

qint64 RecordingReader::frame_time_ms(qint64 index) const {
    if (index < 0) return 0;
    if (!m_has_times) return index * kFrameMsWithoutTimeFile;
    if (index < m_stamps) return stamp(index);
    // A time file without entries (never a whole frame stamped) starts the count at 0.
    const qint64 last = m_stamps > 0 ? m_last_stamp : 0;
    const qint64 from = m_stamps > 0 ? m_stamps - 1 : 0;
    // Counts on from the last stamped frame: with 200 stamps, frame 202 lies 3 spacings after the
    // stamp of frame 199.
    return last + (index - from) * kFrameMsAfterTimeFile;
}

// Fetches a run of frames with one read per file instead of one per frame. It uses read_at() even
// when a map exists, so a read error comes back as false. A range outside the recording also gives
// false, but leaves m_error unchanged.
bool RecordingReader::read_block(qint64 first, qint64 count, QByteArray& frames,
                                 std::vector<qint64>& times_ms) {
    if (first < 0 || count < 0 || first + count > m_frames) return false;
    frames.resize(qsizetype(count * DiagnosticFrame::kBytes));
    if (!read_at(m_file, first * DiagnosticFrame::kBytes, frames.data(), frames.size())) {
        m_error = m_file.errorString();
        return false;
    }
    times_ms.resize(size_t(count));
    // How many frames of the block have a stamp: with 100 stamps, a block of 20 from frame 90 has
    // 10, and one from frame 120 has none.
    const qint64 stamped = m_has_times ? qBound<qint64>(0, m_stamps - first, count) : 0;
    if (stamped > 0) {
        QByteArray bytes(qsizetype(stamped * kStampBytes), Qt::Uninitialized);
        if (!read_at(m_times_file, first * kStampBytes, bytes.data(), bytes.size())) {
            m_error = m_times_file.errorString();
            return false;
        }
        for (qint64 i = 0; i < stamped; ++i)
            times_ms[size_t(i)] = qFromLittleEndian<quint32>(bytes.constData() + i * kStampBytes);
    }
    for (qint64 i = stamped; i < count; ++i) times_ms[size_t(i)] = frame_time_ms(first + i);
    return true;
}

// Finds the last frame whose time is not after `ms`; among equal times that is the last one. With
// times 0, 50 and 100, 70 gives frame 1. A time before the first frame, or an empty recording,
// gives 0.
qint64 RecordingReader::frame_at_time(qint64 ms) const {
    // Times never decrease: a binary search over the frame indices.
    qint64 low = 0;
    qint64 high = m_frames - 1;
    while (low < high) {
        // Rounded up so that `low = mid` always advances: with low 4 and high 5, rounding down
        // would give 4 again and the loop would not end.
        const qint64 mid = (low + high + 1) / 2;
        if (frame_time_ms(mid) <= ms)
            low = mid;
        else
            high = mid - 1;
    }
    return qMax<qint64>(low, 0);
}
