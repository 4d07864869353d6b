#include "platform/serial_port.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <chrono>
#include <utility>

#include "platform/ini_file.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#endif
#ifdef Q_OS_LINUX
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#endif

namespace {
// A write the device does not take within this time is given up (a stalled device).
constexpr qint64 kWriteLimitNs = 2000 * SerialPort::kNsPerMs;
constexpr qint64 kSliceNs = QtSerialPort::kWaitSliceMs * SerialPort::kNsPerMs;

#ifdef Q_OS_LINUX
// The scheduling attributes of one thread (the kernel's struct sched_attr, first version).
struct SchedAttr {
    quint32 size = sizeof(SchedAttr);
    quint32 policy = 0;
    quint64 flags = 0;
    qint32 nice = 0;
    quint32 priority = 0;
    quint64 runtime = 0;  // for normal threads: the time slice (0: the system's default)
    quint64 deadline = 0;
    quint64 period = 0;
};
constexpr int kNormalPolicy = 0;
constexpr int kFixedPolicy = 1;  // SCHED_FIFO
// The lowest fixed priority: before every normal thread, after every other fixed-priority one.
constexpr quint32 kFixedPriority = 1;
// A thread that only wakes for an acknowledgement and writes the next block needs a few
// microseconds per wake-up. With a slice this short the scheduler lets it in as soon as it wakes
// instead of when a busy process's slice (several ms) ends; no privilege is needed for it.
constexpr quint64 kPromptSliceNs = 100000;
// A lower nice value weighs the thread's claim further, where the system permits it.
constexpr int kPromptNiceStep = 10;

bool get_sched(pid_t tid, SchedAttr& attr) {
    return ::syscall(SYS_sched_getattr, tid, &attr, sizeof attr, 0) == 0;
}
bool set_sched(pid_t tid, SchedAttr attr) {
    attr.size = sizeof attr;
    return ::syscall(SYS_sched_setattr, tid, &attr, 0) == 0;
}
#endif
}  // namespace

void SerialPort::note_open(int n, bool opened, OpenFailure failure) {
    if (!m_tap) return;
    if (opened) return note(QStringLiteral("open port %1").arg(n));
    const char* why = "cannot be opened";
    switch (failure) {
        case OpenFailure::NoDevice:
            why = "no such device";
            break;
        case OpenFailure::AccessDenied:
            why = "permission denied";
            break;
        case OpenFailure::InUse:
            why = "in use";
            break;
        case OpenFailure::None:
        case OpenFailure::Other:
            break;
    }
    note(QStringLiteral("open port %1 failed: %2").arg(n).arg(QLatin1String(why)));
}

// The device is a child so that moving this port to the link thread moves it along.
QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent), m_port(this) {
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::on_error);
#ifdef Q_OS_LINUX
    m_wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
#endif
}

QtSerialPort::~QtSerialPort() {
    set_prompt_wakeups(false);
    if (m_port.isOpen()) m_port.close();
#ifdef Q_OS_UNIX
    if (m_wake_fd >= 0) ::close(m_wake_fd);
#endif
}

void QtSerialPort::wake_waits() {
#ifdef Q_OS_LINUX
    if (m_wake_fd < 0) return;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake_fd, &one, sizeof one);
#endif
}

void QtSerialPort::set_prompt_wakeups(bool on) {
    if (on == bool(m_precedence)) return;
    if (!on) {
        m_precedence.reset();
        return;
    }
    m_precedence = std::make_unique<ThreadPrecedence>();
    m_prompt = m_precedence->description();
}

ThreadPrecedence::ThreadPrecedence() {
#ifdef Q_OS_LINUX
    m_tid = ::syscall(SYS_gettid);
    const auto tid = pid_t(m_tid);
    SchedAttr attr;
    if (!get_sched(tid, attr) || attr.policy != kNormalPolicy) return;  // someone chose already
    m_nice_before = attr.nice;
    SchedAttr fixed;
    fixed.policy = kFixedPolicy;
    fixed.priority = kFixedPriority;
    fixed.nice = m_nice_before;
    m_fixed_priority = set_sched(tid, fixed);
    if (m_fixed_priority) return;
    if (::setpriority(PRIO_PROCESS, id_t(tid), m_nice_before - kPromptNiceStep) == 0)
        m_nice_lowered_by = kPromptNiceStep;
    if (get_sched(tid, attr)) {
        attr.runtime = kPromptSliceNs;
        m_short_slice = set_sched(tid, attr);
    }
#endif
}

ThreadPrecedence::~ThreadPrecedence() {
#ifdef Q_OS_LINUX
    const auto tid = pid_t(m_tid);
    if (m_fixed_priority || m_short_slice) {
        // A normal thread with the system's default slice again (leaving a fixed priority is
        // always permitted).
        SchedAttr normal;
        normal.nice = m_fixed_priority ? m_nice_before : m_nice_before - m_nice_lowered_by;
        set_sched(tid, normal);
    }
    // Raising a nice value again is always permitted.
    if (m_nice_lowered_by != 0) ::setpriority(PRIO_PROCESS, id_t(tid), m_nice_before);
#endif
}

QString ThreadPrecedence::description() const {
    if (m_fixed_priority) return QStringLiteral("lowest fixed priority");
    return (m_short_slice ? QStringLiteral("short slice, ") : QStringLiteral("default slice, ")) +
           (m_nice_lowered_by ? QStringLiteral("nice -%1").arg(m_nice_lowered_by)
                              : QStringLiteral("nice unchanged (not permitted)"));
}

void QtSerialPort::on_error(QSerialPort::SerialPortError error) {
    // A vanished device (unplugged cable, hung-up terminal) reports a resource error, or on a
    // terminal whose other side closed a read error that repeats on every read. Either way the
    // descriptor is dead: it is closed after the call that reported it (not inside the port's own
    // signal), so that nothing spins on it and callers see a closed port. A read error on a live
    // device (a read that found nothing), and a resource error that a read which would have
    // blocked (EAGAIN) reports on a live device, are left alone: closing then would throw away
    // bytes already taken in.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && device_hung_up()) {
        if (!m_failed) note(QStringLiteral("device hung up"));
        m_failed = true;
        // Between exchanges nobody looks at the port, and the dead descriptor would wake the link
        // thread's event loop without end: it is closed once this signal has returned. (During an
        // exchange the link's own waits close it first; a port opened again since is left alone.)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_failed && m_port.isOpen()) setPortOpen(false);
            },
            Qt::QueuedConnection);
    }
}

QString QtSerialPort::default_device(int n) {
    if (n < 1 || n > kPortCount) return QString();
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    static const char* const kFamilies[] = {"/dev/ttyUSB", "/dev/ttyACM", "/dev/rfcomm", "/dev/ttyS"};
    return QString::fromLatin1(kFamilies[(n - 1) / 8]) + QString::number((n - 1) % 8);
#endif
}

QString QtSerialPort::device_in_settings(int n, const QStringList& read_files) {
    if (n < 1 || n > kPortCount) return QString();
    const QString configured =
        ini_read_first(read_files, QStringLiteral("RS232"), QStringLiteral("DEVICE_%1").arg(n), 1024);
    return configured.isEmpty() ? default_device(n) : configured;
}

QStringList QtSerialPort::devices_in_settings(const QStringList& read_files) {
    QList<IniFile> files;
    for (const QString& path : read_files) files.append(IniFile::load(path));
    const QString section = QStringLiteral("RS232");
    QStringList devices;
    for (int n = 1; n <= kPortCount; ++n) {
        const QString key = QStringLiteral("DEVICE_%1").arg(n);
        QString configured;
        for (const IniFile& file : files) {
            if (!file.contains(section, key)) continue;
            configured = file.value(section, key, 1024);
            break;
        }
        devices.append(configured.isEmpty() ? default_device(n) : configured);
    }
    return devices;
}

QString QtSerialPort::device_for_port(int n) const {
    if (n < 1 || n > kPortCount) return QString();
    if (const QString replaced = device_override(n); !replaced.isEmpty()) return replaced;
    const QString key = QStringLiteral("DEVICE_%1").arg(n);
    if (!m_settings_read_files.isEmpty()) {
        const QString configured = ini_read_first(m_settings_read_files, QStringLiteral("RS232"), key, 1024);
        if (!configured.isEmpty()) return configured;
    } else if (!m_settings_file.isEmpty()) {
        const QString configured = ini_read(m_settings_file, QStringLiteral("RS232"), key, 1024);
        if (!configured.isEmpty()) return configured;
    }
    return default_device(n);
}

void QtSerialPort::setCommPort(int n) {
    if (m_port.isOpen()) return;
    m_comm_port = n;
}

void QtSerialPort::setPortOpen(bool open) {
    m_taken_in = false;
    if (!open) {
        m_received.clear();
        if (m_port.isOpen()) {
            m_port.clear();
            m_port.close();
            note_close(m_comm_port);
        }
        mirror_open(false);
        return;
    }
    if (m_port.isOpen()) return;
    const QString device = device_for_port(m_comm_port);
    m_open_device = device;
    m_open_error = QSerialPort::DeviceNotFoundError;
    m_held_elsewhere = false;
    m_holder.clear();
    m_failed = false;
    if (device.isEmpty()) return note_open(m_comm_port, false, open_failure());
#ifdef Q_OS_UNIX
    // One device has many names (a symbolic link, /dev/serial/by-id/…): it is opened by its own
    // path, so that the port's lock file is the device's whatever name the user gave.
    const QString path = QFileInfo(device).canonicalFilePath();
    if (path.isEmpty()) return note_open(m_comm_port, false, open_failure());
#else
    const QString& path = device;
#endif
    m_port.setPortName(path);
    m_port.setBaudRate(kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(0);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_open_error = m_port.error();
        if (open_failure() == OpenFailure::InUse) m_holder = device_lock_holder(path);
        return note_open(m_comm_port, false, open_failure());
    }
#ifdef Q_OS_UNIX
    // The lock on the open device holds against every name and against root; the exclusive mode
    // keeps out other programs (not run by root) that take no lock.
    const int fd = int(m_port.handle());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_holder = device_lock_holder(path);
        m_port.close();
        m_open_error = QSerialPort::PermissionError;
        m_held_elsewhere = true;
        return note_open(m_comm_port, false, open_failure());
    }
    ::ioctl(fd, TIOCEXCL);
#endif
    m_open_error = QSerialPort::NoError;
    m_failed = false;
    m_received.clear();
    m_port.clear(QSerialPort::AllDirections);
    mirror_open(true);
    note_open(m_comm_port, true, OpenFailure::None);
}

QString device_lock_holder(const QString& path) {
#ifdef Q_OS_LINUX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QString();
    // The system's table of locks names the holder's process by the file's device and inode.
    const QByteArray inode = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(quint64(st.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return QString();
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE 812 00:05:3 0 EOF"
        if (f.size() < 6 || f.at(1) != "FLOCK" || f.at(5) != inode) continue;
        const QByteArray pid = f.at(4);
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
        QString name;
        if (comm.open(QIODevice::ReadOnly)) name = QString::fromLocal8Bit(comm.readAll().trimmed());
        if (name.isEmpty()) return QStringLiteral("process %1").arg(QString::fromLatin1(pid));
        return QStringLiteral("%1, process %2").arg(name, QString::fromLatin1(pid));
    }
#else
    Q_UNUSED(path);
#endif
    return QString();
}

bool QtSerialPort::PortOpen() const {
    return m_port.isOpen();
}

qint64 QtSerialPort::InBufferCount() {
    if (!m_port.isOpen()) return 0;
    // Nothing reads the device between the link's waits: take what the system holds now.
    take_in();
    if (m_failed) {
        const qint64 waiting = available();
        if (waiting > 0) return waiting;
        setPortOpen(false);
        return 0;
    }
    return available();
}

QByteArray QtSerialPort::Input() {
    if (!m_port.isOpen()) return QByteArray();
    // Right after a wait that woke on bytes and took them in, a look at the device finds nothing
    // new; what came meanwhile is taken at the next pass.
    if (!std::exchange(m_taken_in, false)) take_in();
    QByteArray bytes = std::exchange(m_received, QByteArray());
    bytes += m_port.readAll();
    tap_received(bytes);
    if (m_failed) setPortOpen(false);
    return bytes;
}

void QtSerialPort::Output(const QByteArray& bytes) {
    m_taken_in = false;
    if (!m_port.isOpen()) return;
    tap_sent(bytes);
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // Straight to the device when nothing waits before these bytes: a block leaves in one system
    // call right after its acknowledgement. What the device does not take (or a failure, which the
    // port then reports) goes the port's own way.
    if (m_port.bytesToWrite() == 0) {
        const int fd = int(m_port.handle());
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
    }
    if (done == bytes.size()) return;
#endif
    m_port.write(bytes.constData() + done, bytes.size() - done);
    // Hand the bytes to the device now: no event loop runs between the link's steps.
    const qint64 limit = now_ns() + kWriteLimitNs;
    while (m_port.isOpen() && m_port.bytesToWrite() > 0 && !m_failed && !cancel_requested() &&
           now_ns() < limit)
        m_port.waitForBytesWritten(kWaitSliceMs);
    if (m_failed) setPortOpen(false);
}

void QtSerialPort::take_in() {
#ifdef Q_OS_UNIX
    // Asked with nothing to read, the port reports a time-out: an error signal and a translated
    // text on every look, and the link looks many times in every exchange.
    pollfd fd{int(m_port.handle()), POLLIN, 0};
    if (::poll(&fd, 1, 0) == 0) return;
    if (fd.revents == POLLIN && read_device()) return;
#endif
    m_port.waitForReadyRead(0);
}

bool QtSerialPort::read_device() {
#ifdef Q_OS_UNIX
    // The port's own read looks at the device once more before it reads and signals what came;
    // a wait that has just seen the device readable reads it at once instead.
    if (m_port.bytesAvailable() > 0) m_received += m_port.readAll();
    const int fd = int(m_port.handle());
    bool got = false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            m_received.append(buffer, qsizetype(n));
            got = true;
            if (size_t(n) < sizeof buffer) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return got;
    }
#else
    return false;
#endif
}

qint64 QtSerialPort::now_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int QtSerialPort::block_until(qint64 deadline_ns, bool device) {
    const qint64 left = qBound<qint64>(0, wait_end(deadline_ns) - now_ns(), kSliceNs);
#ifdef Q_OS_LINUX
    pollfd fds[2] = {{m_wake_fd, POLLIN, 0}, {device ? int(m_port.handle()) : -1, POLLIN, 0}};
    const timespec timeout{time_t(left / 1000000000), long(left % 1000000000)};
    if (::ppoll(fds, device ? 2 : 1, &timeout, nullptr) > 0 && (fds[0].revents & POLLIN)) {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_wake_fd, &count, sizeof count);
    }
    return device ? fds[1].revents : 0;
#else
    const int ms = int(qMax<qint64>(1, (left + kNsPerMs - 1) / kNsPerMs));
    if (device)
        m_port.waitForReadyRead(ms);
    else
        QThread::msleep(ulong(ms));
    return 0;
#endif
}

SerialPort::Wait QtSerialPort::wait_for_input(qint64 deadline_ns) {
    m_taken_in = false;
    for (;;) {
        if (m_port.isOpen() && available() > 0) return Wait::Data;
        if (m_failed) {
            if (m_port.isOpen()) setPortOpen(false);
            return Wait::Failed;
        }
        if (cancel_requested()) return Wait::Cancelled;
        if (now_ns() >= deadline_ns) return Wait::Deadline;
        const bool open = m_port.isOpen();
        const int seen = block_until(deadline_ns, open);
        if (!open || !m_port.isOpen()) continue;
        // Readable and nothing else: read it now, without looking again. Anything else (a
        // hang-up, an error, nothing seen) goes the port's way, which also reports a failed device.
        if (seen == POLLIN && read_device())
            m_taken_in = true;
        else
            take_in();
    }
}

SerialPort::Wait QtSerialPort::pause_until(qint64 deadline_ns) {
    // Time passes: what a wait before it took in is no longer all there is.
    m_taken_in = false;
    for (;;) {
        if (cancel_requested()) return Wait::Cancelled;
        if (now_ns() >= deadline_ns) return Wait::Deadline;
        block_until(deadline_ns, false);
    }
}

SerialPort::OpenFailure QtSerialPort::open_failure() const {
    switch (m_open_error) {
        case QSerialPort::NoError:
            return OpenFailure::None;
        case QSerialPort::DeviceNotFoundError:
            return OpenFailure::NoDevice;
        case QSerialPort::PermissionError:
            if (m_held_elsewhere) return OpenFailure::InUse;
#ifdef Q_OS_UNIX
            // The device itself may be opened: something else holds it.
            if (::access(QFile::encodeName(m_open_device).constData(), R_OK | W_OK) == 0)
                return OpenFailure::InUse;
            return OpenFailure::AccessDenied;
#else
            return OpenFailure::InUse;  // Windows reports a port in use as access denied
#endif
        default:
            return OpenFailure::Other;
    }
}

bool QtSerialPort::device_hung_up() {
    if (!m_port.isOpen()) return false;
#ifdef Q_OS_UNIX
    pollfd fd{int(m_port.handle()), POLLIN, 0};
    if (::poll(&fd, 1, 0) < 0) return false;
    return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}
