#include "platform/serial_port.h"

#include <QFile>
#include <QThread>
#include <chrono>

#include "platform/ini_file.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace {
// A write the device does not take within this time is given up (a stalled device).
constexpr qint64 kWriteLimitNs = 2000 * SerialPort::kNsPerMs;

int slice_ms(qint64 now, qint64 deadline) {
    const qint64 left_ms = (deadline - now + SerialPort::kNsPerMs - 1) / SerialPort::kNsPerMs;
    return int(qBound<qint64>(qint64(1), left_ms, qint64(QtSerialPort::kWaitSliceMs)));
}
}  // namespace

// The device is a child so that moving this port to the link thread moves it along.
QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent), m_port(this) {
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtSerialPort::on_error);
}

QtSerialPort::~QtSerialPort() {
    if (m_port.isOpen()) m_port.close();
}

void QtSerialPort::on_error(QSerialPort::SerialPortError error) {
    // A vanished device (unplugged cable, hung-up terminal) reports a resource error, or on a
    // terminal whose other side closed a read error that repeats on every read. Either way the
    // descriptor is dead: it is closed after the call that reported it (not inside the port's own
    // signal), so that nothing spins on it and callers see a closed port. A read error on a live
    // device (a read that found nothing) is left alone.
    if (error == QSerialPort::ResourceError || (error == QSerialPort::ReadError && device_hung_up())) {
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

QString QtSerialPort::device_for_port(int n) const {
    if (n < 1 || n > kPortCount) return QString();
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
    if (!open) {
        if (m_port.isOpen()) {
            m_port.clear();
            m_port.close();
        }
        mirror_open(false);
        return;
    }
    if (m_port.isOpen()) return;
    const QString device = device_for_port(m_comm_port);
    m_open_device = device;
    m_open_error = QSerialPort::DeviceNotFoundError;
    m_failed = false;
    if (device.isEmpty()) return;
    m_port.setPortName(device);
    m_port.setBaudRate(kBaudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(0);
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_open_error = m_port.error();
        return;
    }
    m_open_error = QSerialPort::NoError;
    m_failed = false;
    m_port.clear(QSerialPort::AllDirections);
    mirror_open(true);
}

bool QtSerialPort::PortOpen() const {
    return m_port.isOpen();
}

qint64 QtSerialPort::InBufferCount() {
    if (!m_port.isOpen()) return 0;
    // Nothing reads the device between the link's waits: take what the system holds now.
    m_port.waitForReadyRead(0);
    if (m_failed) {
        const qint64 waiting = m_port.bytesAvailable();
        if (waiting > 0) return waiting;
        setPortOpen(false);
        return 0;
    }
    return m_port.bytesAvailable();
}

QByteArray QtSerialPort::Input() {
    if (!m_port.isOpen()) return QByteArray();
    m_port.waitForReadyRead(0);
    QByteArray bytes = m_port.readAll();
    if (m_failed) setPortOpen(false);
    return bytes;
}

void QtSerialPort::Output(const QByteArray& bytes) {
    if (!m_port.isOpen()) return;
    m_port.write(bytes);
    // Hand the bytes to the device now: no event loop runs between the link's steps.
    const qint64 limit = now_ns() + kWriteLimitNs;
    while (m_port.isOpen() && m_port.bytesToWrite() > 0 && !m_failed && !cancel_requested() &&
           now_ns() < limit)
        m_port.waitForBytesWritten(kWaitSliceMs);
    if (m_failed) setPortOpen(false);
}

qint64 QtSerialPort::now_ns() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SerialPort::Wait QtSerialPort::wait_for_input(qint64 deadline_ns) {
    for (;;) {
        if (m_port.isOpen() && m_port.bytesAvailable() > 0) return Wait::Data;
        if (m_failed) {
            if (m_port.isOpen()) setPortOpen(false);
            return Wait::Failed;
        }
        if (cancel_requested()) return Wait::Cancelled;
        const qint64 now = now_ns();
        if (now >= deadline_ns) return Wait::Deadline;
        if (m_port.isOpen())
            m_port.waitForReadyRead(slice_ms(now, deadline_ns));
        else
            QThread::msleep(ulong(slice_ms(now, deadline_ns)));
    }
}

SerialPort::Wait QtSerialPort::pause_until(qint64 deadline_ns) {
    for (;;) {
        if (cancel_requested()) return Wait::Cancelled;
        const qint64 now = now_ns();
        if (now >= deadline_ns) return Wait::Deadline;
        QThread::usleep(ulong(qMin<qint64>((deadline_ns - now) / 1000, kWaitSliceMs * 1000)) + 1);
    }
}

SerialPort::OpenFailure QtSerialPort::open_failure() const {
    switch (m_open_error) {
        case QSerialPort::NoError:
            return OpenFailure::None;
        case QSerialPort::DeviceNotFoundError:
            return OpenFailure::NoDevice;
        case QSerialPort::PermissionError:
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
