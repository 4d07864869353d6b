/*
 * Keeps tapped link traffic as raw entries and turns them into text later. Bytes and notes enter
 * through the two tap methods, which work out the length of the finished line and pass the entry
 * to add; that serves the live callback, stores the entry and drops the oldest ones over the
 * limits. Readers and writers share the queue and its byte total under one mutex. keep_link_log
 * stands apart: it writes a given text to a stamped file and thins out older ones.
 */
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

// The length of seconds_text(since_ns).
qsizetype seconds_size(qint64 since_ns) {
    qint64 whole = qMax<qint64>(0, since_ns) / 1000 / 1000000;
    qsizetype digits = 1;
    for (; whole >= 10; whole /= 10) ++digits;
    // The 7 is the point and six decimals: 12.5 s has two whole digits, so 9, as in 12.500000.
    // This must follow seconds_text, since the byte total rests on it.
    return digits + 7;
}

QByteArray one_line(const QString& note) {
    // A note is one line whatever it holds.
    QByteArray text = note.toUtf8();
    // Each character is swapped for one blank, so a CR LF pair leaves two.
    text.replace('\n', ' ').replace('\r', ' ');
    return text;
}
}  // namespace

QByteArray LinkLog::format_bytes(qint64 since_ns, bool sent, const QByteArray& bytes) {
    return seconds_text(since_ns) + (sent ? " tx " : " rx ") + bytes.toHex(' ') + '\n';
}

QByteArray LinkLog::format_note(qint64 since_ns, const QString& note) {
    return seconds_text(since_ns) + " # " + one_line(note) + '\n';
}

QByteArray LinkLog::Entry::line() const {
    QByteArray text = kind == '#' ? seconds_text(since_ns) + " # " + payload + '\n'
                                  : format_bytes(since_ns, kind == 't', payload);
    // A single line over the whole budget (never from the link: a read takes at most what the
    // port buffers) keeps its start.
    if (text.size() > kMaxBytes) text = text.left(kMaxBytes - 1) + '\n';
    return text;
}

void LinkLog::set_origin(qint64 origin_ns) {
    m_origin_ns = origin_ns;
}

void LinkLog::tap_bytes(qint64 at_ns, bool sent, const QByteArray& bytes) {
    const qint64 since = at_ns - m_origin_ns;
    // "<seconds> tx " and the hex pairs with blanks between them.
    const qsizetype size = seconds_size(since) + 4 + (bytes.isEmpty() ? 0 : 3 * bytes.size() - 1) + 1;
    // Three bytes at 2.5 s make 8 + 4 + 8 + 1 = 21, the length of "2.500000 tx 01 0a ff" with its
    // line feed.
    add({since, sent ? 't' : 'r', bytes, size});
}

void LinkLog::tap_note(qint64 at_ns, const QString& note) {
    const qint64 since = at_ns - m_origin_ns;
    QByteArray text = one_line(note);
    const qsizetype size = seconds_size(since) + 3 + text.size() + 1;
    add({since, '#', std::move(text), size});
}

void LinkLog::set_live(std::function<void(const QByteArray&)> live) {
    QMutexLocker lock(&m_mutex);
    m_live = std::move(live);
}

void LinkLog::add(Entry entry) {
    QMutexLocker lock(&m_mutex);
    // The callback runs with a non-recursive mutex held: calling text, line_count, byte_count or
    // set_live from it would deadlock.
    if (m_live) m_live(entry.line());
    // line() cuts an oversized line to the same length, so size and text agree. No single entry
    // exceeds the budget, so the loop below ends with the newest line still kept.
    entry.size = qMin(entry.size, kMaxBytes);
    m_bytes += entry.size;
    m_lines.push_back(std::move(entry));
    while (qsizetype(m_lines.size()) > kMaxLines || m_bytes > kMaxBytes) {
        m_bytes -= m_lines.front().size;
        m_lines.pop_front();
    }
}

QByteArray LinkLog::text() const {
    // The lines are written out after the lock: the link goes on meanwhile.
    std::deque<Entry> lines;
    qsizetype bytes = 0;
    {
        QMutexLocker lock(&m_mutex);
        lines = m_lines;
        bytes = m_bytes;
    }
    QByteArray all;
    all.reserve(bytes);
    for (const Entry& entry : lines) all += entry.line();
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
        // A second log with the same millisecond gets the next free name instead of replacing the
        // first.
        stamp = stamp.addMSecs(1);
    }
    const FileWriteResult written = write_file_safely(path, text);
    if (!written.ok) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, written.description);
        return {};
    }
    // The stamp in the name sorts by time.
    QStringList names = dir.entryList({QStringLiteral("link-*.log")}, QDir::Files, QDir::Name);
    // With 23 files the indexes 0, 1 and 2 go; with 20 or fewer the loop does nothing.
    for (qsizetype i = 0; i + kLinkLogsKept < names.size(); ++i) QFile::remove(dir.filePath(names.at(i)));
    return path;
}
