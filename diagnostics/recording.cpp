/*
 * Stores diagnostic frames back to back and fetches them again by index. With no header, a frame's
 * place is simply its index times the frame size, so writer and reader must agree on that size.
 */
#include "diagnostics/recording.h"

#include "diagnostics/values/diagnostic_frame.h"

bool RecordingWriter::open(const QString& path) {
    close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

bool RecordingWriter::append(QByteArrayView reply) {
    const QByteArrayView frame = reply.first(qMin<qsizetype>(reply.size(), DiagnosticFrame::kBytes));
    return m_file.write(frame.data(), frame.size()) == frame.size();
}

void RecordingWriter::close() {
    if (m_file.isOpen()) m_file.close();
}

bool RecordingReader::open(const QString& path) {
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    // Integer division drops a partial last frame: 600 bytes count as 2 frames.
    m_frames = m_file.size() / DiagnosticFrame::kBytes;
    // An empty file is not mapped; if mapping fails, m_map stays null and frame() seeks and reads
    // instead.
    if (m_frames > 0) m_map = m_file.map(0, m_frames * DiagnosticFrame::kBytes);
    return true;
}

void RecordingReader::close() {
    if (m_map) m_file.unmap(const_cast<uchar*>(m_map));
    m_map = nullptr;
    if (m_file.isOpen()) m_file.close();
    m_frames = 0;
    m_error.clear();
}

QByteArray RecordingReader::frame(qint64 index) {
    if (index < 0 || index >= m_frames) return QByteArray();
    const qint64 offset = index * DiagnosticFrame::kBytes;
    // The bytes are copied, so the result outlives the mapping that close() removes.
    if (m_map) return QByteArray(reinterpret_cast<const char*>(m_map + offset), DiagnosticFrame::kBytes);
    if (!m_file.seek(offset)) return QByteArray();
    QByteArray bytes = m_file.read(DiagnosticFrame::kBytes);
    return bytes.size() == DiagnosticFrame::kBytes ? bytes : QByteArray();
}
