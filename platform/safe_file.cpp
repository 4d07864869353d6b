/*
 * Replaces whole files without ever exposing a half-written one, and reads whole files only after
 * checking what they are and how big. On Unix a save resolves the target, writes a temporary file
 * beside it, syncs it, checks its size and renames it over the target, in the order open, write,
 * commit. An open descriptor and a temporary name mark a save in progress, and the stored result
 * keeps the failure that ended it. On Windows the stream refuses to open and QSaveFile does the
 * replacing.
 */
#include "platform/safe_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// An unset error number becomes WriteError, so a failed result never carries 0, which stands for
// no error.
FileWriteResult failure(int error, const QString& description) {
    FileWriteResult result;
    result.ok = false;
    result.error = error != 0 ? error : int(QFileDevice::WriteError);
    result.description = description;
    return result;
}

// The error and its text are copied before cancelWriting(), which sets an error of its own.
[[maybe_unused]] FileWriteResult failure_of(QSaveFile& file) {
    const FileWriteResult result = failure(int(file.error()), file.errorString());
    file.cancelWriting();
    return result;
}

QString system_text(int error_number) {
    return QString::fromLocal8Bit(std::strerror(error_number));
}

}  // namespace

bool sync_file_descriptor(int fd) {
    if (fd < 0) return false;
#ifdef Q_OS_WIN
    return _commit(fd) == 0;
#else
    int result;
    // A signal may interrupt fsync before it finishes, so EINTR means trying again, not a failure.
    do result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    // A file system that cannot sync (EINVAL: a pipe or special file system) has nothing to lose.
    return result == 0 || errno == EINVAL;
#endif
}

namespace {
// The file a save replaces (a link's target) or the refusal.
FileWriteResult save_target(const QString& path, QString* target) {
    // The target of a link is what gets replaced, so the link itself stays a link.
    *target = path;
    const QFileInfo link(path);
    if (link.isSymLink()) *target = link.symLinkTarget();
    const QFileInfo info(*target);
    // A name that does not exist passes, so a new file can be created, also at the target of a
    // dangling link.
    if (info.exists()) {
        if (!info.isFile())
            return failure(int(QFileDevice::OpenError),
                           QCoreApplication::translate("SafeFile", "Not a regular file"));
        // The permission bit has to be asked for: a rename needs write access to the folder only
        // and would replace a read-only file without complaint.
        if (!(info.permissions() & QFileDevice::WriteOwner))
            return failure(int(QFileDevice::PermissionsError),
                           QCoreApplication::translate("SafeFile", "The file is read-only"));
    }
    return {};
}

#ifndef Q_OS_WIN
void sync_folder(const QString& file) {
    // The rename itself lasts only once the folder is synced; a folder that cannot be synced
    // still holds the complete new file.
    const int folder =
        ::open(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        sync_file_descriptor(folder);
        ::close(folder);
    }
}
#endif
}  // namespace

SafeFileStream::~SafeFileStream() {
    cancel();
}

// Callers build the description from errno as an argument, so it is fixed before cancel() closes
// and unlinks, which may change errno. The result is false so that callers can return it directly.
bool SafeFileStream::fail(int error, const QString& description) {
    m_result = failure(error, description);
    cancel();
    return false;
}

// May be called at any time and repeatedly: both fields are reset, so a second call does nothing.
// m_result is left alone, so result() still tells why a save failed.
void SafeFileStream::cancel() {
#ifndef Q_OS_WIN
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty()) ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
#endif
}

bool SafeFileStream::open(const QString& path) {
    cancel();
    m_written = 0;
    m_result = save_target(path, &m_target);
    if (!m_result.ok) return false;
#ifdef Q_OS_WIN
    return fail(int(QFileDevice::OpenError), QStringLiteral("not available on this platform"));
#else
    // The temporary file lies in the target's own folder because rename cannot cross file systems.
    // mkostemp replaces the six X in the buffer itself, so the real name is read back from it
    // afterwards.
    QByteArray name = QFile::encodeName(m_target + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail(int(QFileDevice::OpenError), system_text(errno));
    m_fd = fd;
    m_temporary = QFile::decodeName(name);
    // The new file takes the permissions a plain new file gets (mkostemp makes it private).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat old {};
    // An existing file passes its permission bits on to its replacement. A new one gets 0666 less
    // the umask, for example 0644 with a umask of 022.
    const mode_t mode =
        ::stat(QFile::encodeName(m_target).constData(), &old) == 0 ? (old.st_mode & 07777) : (0666 & ~mask);
    ::fchmod(m_fd, mode);
    return true;
#endif
}

bool SafeFileStream::write(const char* data, qint64 size) {
#ifdef Q_OS_WIN
    Q_UNUSED(data);
    Q_UNUSED(size);
    return false;
#else
    if (m_fd < 0) return false;
    // The system may take fewer bytes than offered. If 4096 of 10000 are taken, the next round
    // offers the remaining 5904 from where the first stopped.
    while (size > 0) {
        const ssize_t done = ::write(m_fd, data, size_t(size));
        if (done < 0 && errno == EINTR) continue;
        // A write that takes nothing sets no errno, so it is reported as a full disk. fail() also
        // drops the temporary file, so later writes return false and commit() returns this
        // failure.
        if (done <= 0) return fail(int(QFileDevice::WriteError), system_text(done < 0 ? errno : ENOSPC));
        data += done;
        size -= done;
        m_written += done;
    }
    return true;
#endif
}

FileWriteResult SafeFileStream::commit() {
#ifdef Q_OS_WIN
    return m_result.ok ? failure(int(QFileDevice::WriteError), QStringLiteral("not open")) : m_result;
#else
    // Without an open file, an earlier failure is returned as it was. A stream never opened, or
    // already committed, has no failure stored and gets "not open".
    if (m_fd < 0)
        return m_result.ok ? failure(int(QFileDevice::WriteError), QStringLiteral("not open")) : m_result;
    if (!sync_file_descriptor(m_fd)) {
        fail(int(QFileDevice::WriteError), system_text(errno));
        return m_result;
    }
    struct stat written {};
    if (::fstat(m_fd, &written) != 0 || written.st_size != m_written) {
        fail(int(QFileDevice::WriteError),
             QCoreApplication::translate("SafeFile", "The file was not written whole"));
        return m_result;
    }
    // Some file systems report a failed write only at close, so this is checked before the old
    // file is replaced. The descriptor is forgotten even on failure, or cancel() would close a
    // number that may by then belong to another file.
    if (::close(m_fd) != 0) {
        m_fd = -1;
        fail(int(QFileDevice::WriteError), system_text(errno));
        return m_result;
    }
    m_fd = -1;
    if (::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_target).constData()) != 0) {
        fail(int(QFileDevice::RenameError), system_text(errno));
        return m_result;
    }
    // After the rename the temporary name is no longer ours, so it is cleared before cancel() or
    // the destructor could unlink it.
    m_temporary.clear();
    sync_folder(m_target);
    m_result = {};
    return m_result;
#endif
}

FileWriteResult write_file_safely(const QString& path, const QByteArray& bytes) {
#ifndef Q_OS_WIN
    SafeFileStream stream;
    // On failure the result is copied out before the stream's destructor runs.
    if (!stream.open(path) || !stream.write(bytes)) return stream.result();
    return stream.commit();
#else
    QString target;
    const FileWriteResult refused = save_target(path, &target);
    if (!refused.ok) return refused;
    const QFileInfo info(target);

    QSaveFile file(target);
    // Writing into the old file directly would lose it on a failure.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return failure_of(file);
    // QSaveFile buffers: a full disk shows only in flush(), and commit() may rename regardless.
    if (file.write(bytes) != bytes.size() || !file.flush()) return failure_of(file);
    if (!sync_file_descriptor(file.handle())) {
        // Saved first, because cancelWriting() may overwrite errno.
        const int error_number = errno;
        file.cancelWriting();
        return failure(int(QFileDevice::WriteError), system_text(error_number));
    }
#ifndef Q_OS_WIN
    struct stat written {};
    if (::fstat(file.handle(), &written) != 0 || written.st_size != bytes.size()) {
        file.cancelWriting();
        return failure(int(QFileDevice::WriteError),
                       QCoreApplication::translate("SafeFile", "The file was not written whole"));
    }
#endif
    if (!file.commit()) return failure_of(file);
    return {};
#endif
}

FileReadResult safe_open_regular_file(const QString& path, qint64 max_bytes) {
    FileReadResult result;
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists()) return result;
    if (!info.isFile()) {
        result.status = ReadStatus::NotRegular;
        return result;
    }
    if (info.size() > max_bytes) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = ReadStatus::Failed;
        return result;
    }
    // One byte more than allowed is requested, so a file that grew after the size check shows up
    // as too large instead of being cut off.
    result.bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError) {
        result.status = ReadStatus::Failed;
        result.bytes.clear();
    } else if (result.bytes.size() > max_bytes) {
        result.status = ReadStatus::TooLarge;
        result.bytes.clear();
    } else {
        result.status = ReadStatus::Ok;
    }
    return result;
#else
    const QByteArray name = QFile::encodeName(path);
    // Judged before opening: opening a device can have effects of its own (a serial port's lines).
    struct stat st {};
    // stat follows links, so a dangling link gives ENOENT and counts as missing, as does a path
    // that runs through something that is no folder.
    if (::stat(name.constData(), &st) != 0) {
        result.status = (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Failed;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.status = ReadStatus::NotRegular;
        return result;
    }
    if (st.st_size > max_bytes) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    // Non-blocking, and checked again on the handle: the name may have been swapped for a FIFO.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
        return result;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = ReadStatus::NotRegular;
        return result;
    }
    QByteArray bytes;
    // The spare byte lets the end of the file be seen without growing the buffer: for 300 bytes it
    // holds 301, the first read fills 300 and the second finds the end.
    bytes.resize(qsizetype(qMin<qint64>(st.st_size, max_bytes) + 1));
    qint64 total = 0;
    bool failed = false;
    while (total <= max_bytes) {
        // Grows only when the file turned out longer than stat said, up to one byte past the
        // limit. There must be room before each read, since a read of zero bytes would look like
        // the end of the file.
        if (total == bytes.size()) bytes.resize(qsizetype(qMin<qint64>(total * 2, max_bytes + 1)));
        const ssize_t got = ::read(fd, bytes.data() + total, size_t(bytes.size() - total));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        total += got;
    }
    ::close(fd);
    if (failed) {
        result.status = ReadStatus::Failed;
    } else if (total > max_bytes) {
        // The bytes read so far stay in the local buffer; the caller gets none of a refused file.
        result.status = ReadStatus::TooLarge;
    } else {
        bytes.resize(qsizetype(total));
        result.bytes = bytes;
        result.status = ReadStatus::Ok;
    }
    return result;
#endif
}

QString file_write_failure_text(const QString& path, const FileWriteResult& result) {
    // Both texts go into one arg() call, so a "%2" within a file name is not taken for a
    // placeholder.
    return QCoreApplication::translate("SafeFile", "%1 could not be written: %2")
        .arg(QFileInfo(path).fileName(), result.description);
}
