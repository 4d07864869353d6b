#include "link/link_log.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "platform/safe_file.h"

namespace {
QByteArray seconds_text(qint64 since_ns) {
    const qint64 us = qMax<qint64>(0, since_ns) / 1000;
    return QByteArray::number(us / 1000000) + '.' + QByteArray::number(us % 1000000).rightJustified(6, '0');
}
}  // namespace

QByteArray LinkLog::format_bytes(qint64 since_ns, bool sent, const QByteArray& bytes) {
    return seconds_text(since_ns) + (sent ? " tx " : " rx ") + bytes.toHex(' ') + '\n';
}

QByteArray LinkLog::format_note(qint64 since_ns, const QString& note) {
    // A note is one line whatever it holds.
    QByteArray text = note.toUtf8();
    text.replace('\n', ' ').replace('\r', ' ');
    return seconds_text(since_ns) + " # " + text + '\n';
}

void LinkLog::set_origin(qint64 origin_ns) {
    m_origin_ns = origin_ns;
}

void LinkLog::tap_bytes(qint64 at_ns, bool sent, const QByteArray& bytes) {
    add(format_bytes(at_ns - m_origin_ns, sent, bytes));
}

void LinkLog::tap_note(qint64 at_ns, const QString& note) {
    add(format_note(at_ns - m_origin_ns, note));
}

void LinkLog::set_live(std::function<void(const QByteArray&)> live) {
    QMutexLocker lock(&m_mutex);
    m_live = std::move(live);
}

void LinkLog::add(QByteArray line) {
    QMutexLocker lock(&m_mutex);
    if (m_live) m_live(line);
    // A single line over the whole budget (never from the link: a read takes at most what the
    // port buffers) keeps its start.
    if (line.size() > kMaxBytes) line = line.left(kMaxBytes - 1) + '\n';
    m_bytes += line.size();
    m_lines.push_back(std::move(line));
    while (qsizetype(m_lines.size()) > kMaxLines || m_bytes > kMaxBytes) {
        m_bytes -= m_lines.front().size();
        m_lines.pop_front();
    }
}

QByteArray LinkLog::text() const {
    QMutexLocker lock(&m_mutex);
    QByteArray all;
    all.reserve(m_bytes);
    for (const QByteArray& line : m_lines) all += line;
    return all;
}

qsizetype LinkLog::line_count() const {
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_lines.size());
}

qsizetype LinkLog::byte_count() const {
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

QString keep_link_log(const QString& folder, const QByteArray& text, QString* error, const QDateTime& now) {
    const QDir dir(folder);
    if (!QDir().mkpath(dir.path())) {
        if (error) *error = QStringLiteral("cannot create %1").arg(dir.path());
        return {};
    }
    QDateTime stamp = now;
    QString path;
    for (;;) {
        path = dir.filePath(
            QStringLiteral("link-%1.log").arg(stamp.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
        if (!QFile::exists(path)) break;
        stamp = stamp.addMSecs(1);
    }
    const FileWriteResult written = write_file_safely(path, text);
    if (!written.ok) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, written.description);
        return {};
    }
    // The stamp in the name sorts by time.
    QStringList names = dir.entryList({QStringLiteral("link-*.log")}, QDir::Files, QDir::Name);
    for (qsizetype i = 0; i + kLinkLogsKept < names.size(); ++i) QFile::remove(dir.filePath(names.at(i)));
    return path;
}
