#include "diagnostics/values/recording.h"

#include <QtEndian>
#include <algorithm>

#include "diagnostics/values/diagnostic_frame.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {
constexpr qint64 kStampBytes = 4;

bool sync_file(QFile& file) {
    if (!file.flush()) return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}
}  // namespace

QString time_file_path(const QString& recording_path) {
    return recording_path + QStringLiteral(".time");
}

bool RecordingWriter::open(const QString& path) {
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
        m_frames_file.close();
        return false;
    }
    return true;
}

bool RecordingWriter::fail(const QFile& file) {
    m_error = file.errorString();
    // Cut both files back to the frames written whole; a later reader then sees no half frame and
    // no stamp without its frame.
    m_frames_file.resize(qint64(m_frames) * DiagnosticFrame::kBytes);
    m_time_file.resize(qint64(m_frames) * kStampBytes);
    const QString error = m_error;
    close();
    m_error = error;
    return false;
}

bool RecordingWriter::append(QByteArrayView reply, qint64 steady_ms) {
    if (!is_open()) return false;
    const QByteArrayView frame = reply.first(qMin<qsizetype>(reply.size(), DiagnosticFrame::kBytes));
    if (m_frames == 0) m_first_stamp = steady_ms;
    const qint64 ms = qMax<qint64>(0, steady_ms - m_first_stamp);
    char stamp[kStampBytes];
    qToLittleEndian(quint32(qMin<qint64>(ms, 0xFFFFFFFF)), stamp);
    if (m_frames_file.write(frame.data(), frame.size()) != frame.size()) return fail(m_frames_file);
    if (m_time_file.write(stamp, kStampBytes) != kStampBytes) return fail(m_time_file);
    ++m_frames;
    m_last_ms = ms;
    return true;
}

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

bool RecordingReader::open(const QString& path) {
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    m_frames = m_file.size() / DiagnosticFrame::kBytes;
    if (m_frames > 0) m_map = m_file.map(0, m_frames * DiagnosticFrame::kBytes);

    QFile times(time_file_path(path));
    if (times.open(QIODevice::ReadOnly)) {
        m_has_times = true;
        const qint64 entries = qMin(times.size() / kStampBytes, m_frames);
        const QByteArray bytes = times.read(entries * kStampBytes);
        m_times.resize(size_t(bytes.size() / kStampBytes));
        for (size_t i = 0; i < m_times.size(); ++i)
            m_times[i] = qFromLittleEndian<quint32>(bytes.constData() + i * kStampBytes);
    }
    return true;
}

void RecordingReader::close() {
    if (m_map) m_file.unmap(const_cast<uchar*>(m_map));
    m_map = nullptr;
    if (m_file.isOpen()) m_file.close();
    m_frames = 0;
    m_has_times = false;
    m_times.clear();
    m_error.clear();
}

QByteArray RecordingReader::frame(qint64 index) {
    if (index < 0 || index >= m_frames) return QByteArray();
    const qint64 offset = index * DiagnosticFrame::kBytes;
    if (m_map) return QByteArray(reinterpret_cast<const char*>(m_map + offset), DiagnosticFrame::kBytes);
    if (!m_file.seek(offset)) return QByteArray();
    QByteArray bytes = m_file.read(DiagnosticFrame::kBytes);
    return bytes.size() == DiagnosticFrame::kBytes ? bytes : QByteArray();
}

qint64 RecordingReader::frame_time_ms(qint64 index) const {
    if (index < 0) return 0;
    if (!m_has_times) return index * kFrameMsWithoutTimeFile;
    const auto stamped = qint64(m_times.size());
    if (index < stamped) return m_times[size_t(index)];
    // A time file without entries (never a whole frame stamped) starts the count at 0.
    const qint64 last = stamped > 0 ? m_times.back() : 0;
    const qint64 from = stamped > 0 ? stamped - 1 : 0;
    return last + (index - from) * kFrameMsAfterTimeFile;
}

qint64 RecordingReader::frame_at_time(qint64 ms) const {
    // Times never decrease: a binary search over the frame indices.
    qint64 low = 0;
    qint64 high = m_frames - 1;
    while (low < high) {
        const qint64 mid = (low + high + 1) / 2;
        if (frame_time_ms(mid) <= ms)
            low = mid;
        else
            high = mid - 1;
    }
    return qMax<qint64>(low, 0);
}
