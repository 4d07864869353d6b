#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>

#include "platform/serial_port.h"

// The link's log for support: every byte both ways and what happened to the port, kept in memory
// (the newest lines, bounded) while the program runs. One line per read or write call,
//     <seconds since the log began, 6 decimals> tx|rx <bytes as lower-case hex pairs>
// and "# " lines for opens, closes, time-outs, cancels and the exchange that runs. Nothing else
// goes in: no settings, no paths, no user data beyond the bytes on the wire.
//
// Written on the link thread; read and saved from any thread.
class LinkLog : public PortTap {
public:
    static constexpr qsizetype kMaxLines = 4000;
    static constexpr qsizetype kMaxBytes = 2 * 1024 * 1024;

    // The log begins at `origin_ns` on the port's clock (its lines count their seconds from there).
    explicit LinkLog(qint64 origin_ns = 0) : m_origin_ns(origin_ns) {}

    // The log begins anew at `origin_ns` (lines already kept stay).
    void set_origin(qint64 origin_ns);

    void tap_bytes(qint64 at_ns, bool sent, const QByteArray& bytes) override;
    void tap_note(qint64 at_ns, const QString& note) override;

    // Every line as it is added (with its line feed), for a log written live; called on the
    // writing thread with the log locked (nullptr: none).
    void set_live(std::function<void(const QByteArray& line)> live);

    // The lines kept, each ending in a line feed.
    QByteArray text() const;
    qsizetype line_count() const;
    qsizetype byte_count() const;

    // One line as the log writes it.
    static QByteArray format_bytes(qint64 since_ns, bool sent, const QByteArray& bytes);
    static QByteArray format_note(qint64 since_ns, const QString& note);

private:
    // A line as it was tapped; its text is made only when the log is read (or written live): the
    // link reads many times a second and the log is rarely saved.
    struct Entry {
        qint64 since_ns = 0;
        char kind = '#';     // 't' sent, 'r' received, '#' note
        QByteArray payload;  // the bytes, or the note's one-line text
        qsizetype size = 0;  // the line's length in the text
        QByteArray line() const;
    };
    void add(Entry entry);

    mutable QMutex m_mutex;
    std::atomic<qint64> m_origin_ns;
    std::deque<Entry> m_lines;
    qsizetype m_bytes = 0;
    std::function<void(const QByteArray&)> m_live;
};

// Keeps a link log in `folder` (made when missing) as link-<yyyyMMdd-HHmmss-zzz>.log, written whole;
// only the newest kLinkLogsKept stay there. Returns the file's path, or empty with `error`.
inline constexpr int kLinkLogsKept = 20;
QString keep_link_log(const QString& folder, const QByteArray& text, QString* error,
                      const QDateTime& now = QDateTime::currentDateTime());
