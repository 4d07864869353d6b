/*
 * Turns the outcome of one run into a JSON object and appends it to a results file.
 * cli_result_object() lays the run's facts over the command's own fields and asks the session,
 * when there is one, for device, port and module. cli_append_result() takes any object without
 * looking inside; outside Windows it holds an exclusive lock from before the write until the sync
 * or the cut-back is done.
 */
#include "cli/cli_results.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSysInfo>
#include <cerrno>
#include <cstring>

#include "platform/safe_file.h"

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString cli_timestamp(const QDateTime& utc) {
    return utc.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject cli_result_object(const CliResult& r, const CliRunContext& c) {
    QJsonObject o = r.json;
    o.insert(QStringLiteral("command"), c.command);
    o.insert(QStringLiteral("exit"), r.exit);
    o.insert(QStringLiteral("error"), r.error.isEmpty() ? QJsonValue() : QJsonValue(r.error));
    o.insert(QStringLiteral("started"), cli_timestamp(c.started));
    o.insert(QStringLiteral("ended"), cli_timestamp(c.ended));
    o.insert(QStringLiteral("duration_s"), double(c.started.msecsTo(c.ended)) / 1000.0);
    o.insert(QStringLiteral("station"), QSysInfo::machineHostName());
    // These start as JSON null: a null device, name or version is still written, a null port is
    // left out.
    QJsonValue device, port, name, version;
    if (c.session) {
        const CliSession& s = *c.session;
        const QString path = s.device_path();
        if (!path.isEmpty()) {
            // canonicalFilePath() follows symbolic links and is empty for a path that does not
            // exist, such as an unplugged device; the path itself is reported then.
            const QString canonical = QFileInfo(path).canonicalFilePath();
            device = canonical.isEmpty() ? path : canonical;
            if (!s.options.device.isEmpty() && s.options.device != device.toString())
                o.insert(QStringLiteral("device_given"), s.options.device);
        }
        // The port used (--device replaces only its device), also when its open failed; none
        // while a search found none.
        o.remove(QStringLiteral("port"));
        if (s.port_number() != 0) port = s.port_number();
        const IdentifyReply id = s.identified();
        if (id.found) {
            name = id.name;
            version = id.version;
        }
    }
    o.insert(QStringLiteral("device"), device);
    if (!port.isNull()) o.insert(QStringLiteral("port"), port);
    // A command that knows the module better (flash: before and after) keeps its own values.
    if (!o.contains(QStringLiteral("name"))) o.insert(QStringLiteral("name"), name);
    if (!o.contains(QStringLiteral("version"))) o.insert(QStringLiteral("version"), version);
    return o;
}

bool cli_append_result(const QString& path, const QJsonObject& object, QString* error) {
    // Compact JSON has no line breaks, and one inside a string is escaped, so the object takes
    // exactly one line.
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
#ifdef Q_OS_WIN
    QFile file(path);
    if (!file.open(QIODevice::Append) || file.write(line) != line.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
#else
    // O_NONBLOCK keeps the open from hanging on a pipe without a reader, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("not a regular file");
        return false;
    }
    int locked;
    // A signal may break off the wait for the lock with EINTR, so it is asked for again.
    do locked = ::flock(fd, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    // Under the lock the end of the file is where this line starts: a failed write is cut back there.
    const off_t before = ::lseek(fd, 0, SEEK_END);
    const char* data = line.constData();
    qsizetype left = line.size();
    int failure = 0;
    // write() may take only part: if it accepts 200 of 300 bytes, data moves on by 200 and the
    // next round writes the last 100.
    while (left > 0) {
        const ssize_t done = ::write(fd, data, size_t(left));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported.
            failure = done < 0 ? errno : ENOSPC;
            break;
        }
        data += done;
        left -= done;
    }
    if (failure == 0 && !sync_file_descriptor(fd)) failure = errno != 0 ? errno : EIO;
    // Done before the lock is released, or the cut could take another run's line with it.
    if (failure != 0 && before >= 0) (void)::ftruncate(fd, before);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    if (failure != 0) {
        *error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    return true;
#endif
}
