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

FileWriteResult failure(int error, const QString& description) {
    FileWriteResult result;
    result.ok = false;
    result.error = error != 0 ? error : int(QFileDevice::WriteError);
    result.description = description;
    return result;
}

FileWriteResult failure_of(QSaveFile& file) {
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
    do result = ::fsync(fd);
    while (result != 0 && errno == EINTR);
    // A file system that cannot sync (EINVAL: a pipe or special file system) has nothing to lose.
    return result == 0 || errno == EINVAL;
#endif
}

FileWriteResult write_file_safely(const QString& path, const QByteArray& bytes) {
    // The target of a link is what gets replaced, so the link itself stays a link.
    QString target = path;
    const QFileInfo link(path);
    if (link.isSymLink()) target = link.symLinkTarget();
    const QFileInfo info(target);
    if (info.exists()) {
        if (!info.isFile())
            return failure(int(QFileDevice::OpenError),
                           QCoreApplication::translate("SafeFile", "Not a regular file"));
        if (!(info.permissions() & QFileDevice::WriteOwner))
            return failure(int(QFileDevice::PermissionsError),
                           QCoreApplication::translate("SafeFile", "The file is read-only"));
    }

    QSaveFile file(target);
    // Writing into the old file directly would lose it on a failure.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly)) return failure_of(file);
    // QSaveFile buffers: a full disk shows only in flush(), and commit() may rename regardless.
    if (file.write(bytes) != bytes.size() || !file.flush()) return failure_of(file);
    if (!sync_file_descriptor(file.handle())) {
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
#ifndef Q_OS_WIN
    // The rename itself lasts only once the folder is synced; a folder that cannot be synced
    // still holds the complete new file.
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0) {
        sync_file_descriptor(folder);
        ::close(folder);
    }
#endif
    return {};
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
    bytes.resize(qsizetype(qMin<qint64>(st.st_size, max_bytes) + 1));
    qint64 total = 0;
    bool failed = false;
    while (total <= max_bytes) {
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
    return QCoreApplication::translate("SafeFile", "%1 could not be written: %2")
        .arg(QFileInfo(path).fileName(), result.description);
}
