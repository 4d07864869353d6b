#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Whole-file reading and writing that neither loses the old file nor blocks on a hostile one.
// QtCore only, so every subsystem (projects, settings, recordings, language files) can use it.

// Outcome of writing a file: `error` is the file device's error number (QFileDevice::FileError),
// 0 for none; `description` is the system's text for it.
struct FileWriteResult {
    bool ok = true;
    int error = 0;
    QString description;
};

// Writes `bytes` as the whole new content of `path`. The bytes go to a new file beside the old one,
// which is flushed, synced to the disk and checked (every write, the flush, the sync and the size
// on disk) before it replaces the old file in one rename; any failure leaves the old file byte for
// byte and removes the partial new one. A symbolic link is followed (its target is replaced).
// Refused without writing: a `path` that exists but is no regular file (a FIFO, a device, a
// folder), and a file whose owner may not write it (read-only, also for root: the mark is the
// user's wish, as on Windows).
FileWriteResult write_file_safely(const QString& path, const QByteArray& bytes);

// A file of any size written the same safe way, piece by piece: the pieces go to a new file beside
// the old one; commit() flushes, syncs and checks it and replaces the old file in one rename. A
// stream that is destroyed without a successful commit() removes its new file and leaves the old
// one byte for byte. Failures carry the system's own text ("No space left on device").
class SafeFileStream {
public:
    SafeFileStream() = default;
    ~SafeFileStream();
    SafeFileStream(const SafeFileStream&) = delete;
    SafeFileStream& operator=(const SafeFileStream&) = delete;

    // Refused as write_file_safely refuses (no regular file, read-only); false with result() set.
    bool open(const QString& path);
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    FileWriteResult commit();
    // Removes the new file; the old one stays.
    void cancel();
    const FileWriteResult& result() const { return m_result; }
    qint64 written() const { return m_written; }

private:
    bool fail(int error, const QString& description);
    QString m_target;
    QString m_temporary;
    int m_fd = -1;
    qint64 m_written = 0;
    FileWriteResult m_result;
};

// Syncs an open file descriptor's data to the disk; false when the system reports a failure.
bool sync_file_descriptor(int fd);

enum class ReadStatus {
    Ok,
    Missing,     // no such file (also a dangling link)
    NotRegular,  // a FIFO, socket, device or folder: never read, so nothing can block
    TooLarge,    // more than the allowed bytes: nothing beyond a check of its size is read
    Failed,      // it exists but could not be opened or read
};

struct FileReadResult {
    ReadStatus status = ReadStatus::Missing;
    QByteArray bytes;  // the whole file when status is Ok
};

// Reads the whole regular file at `path` when it holds at most `max_bytes`. The file is opened
// without blocking and checked on the open handle before anything is read, so a FIFO or a device
// never stalls the caller and a huge file costs nothing; a file that grows past the limit while
// it is read is refused after at most `max_bytes` + 1 bytes.
FileReadResult safe_open_regular_file(const QString& path, qint64 max_bytes);

// A failure text for a write that did not succeed (the caller shows it in the status line).
QString file_write_failure_text(const QString& path, const FileWriteResult& result);
