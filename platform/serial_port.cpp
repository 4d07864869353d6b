#include "platform/serial_port.h"

#include <QFile>

#include "platform/ini_file.h"

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

SerialPort::SerialPort(QObject* parent) : QObject(parent) {
    connect(&m_port, &QSerialPort::readyRead, this, &SerialPort::readyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A vanished device (unplugged cable, hung-up terminal) reports a resource error, or on a
        // terminal whose other side closed a read error that repeats on every event-loop pass.
        // Either way the descriptor is dead: close it, so that nothing spins on it and callers
        // see a closed port. A read error on a live device (a read that found nothing) is left
        // alone.
        if (error == QSerialPort::ResourceError || (error == QSerialPort::ReadError && device_hung_up())) {
            if (m_port.isOpen()) m_port.close();
            emit resourceError();
        }
    });
}

SerialPort::~SerialPort() {
    if (m_port.isOpen()) m_port.close();
}

QString SerialPort::default_device(int n) {
    if (n < 1 || n > kPortCount) return QString();
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    static const char* const kFamilies[] = {"/dev/ttyUSB", "/dev/ttyACM", "/dev/rfcomm", "/dev/ttyS"};
    return QString::fromLatin1(kFamilies[(n - 1) / 8]) + QString::number((n - 1) % 8);
#endif
}

QString SerialPort::device_for_port(int n) const {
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

void SerialPort::setCommPort(int n) {
    if (m_port.isOpen()) return;
    m_comm_port = n;
}

void SerialPort::setPortOpen(bool open) {
    if (!open) {
        if (m_port.isOpen()) {
            m_port.clear();
            m_port.close();
        }
        return;
    }
    if (m_port.isOpen()) return;
    const QString device = device_for_port(m_comm_port);
    m_open_device = device;
    m_open_error = QSerialPort::DeviceNotFoundError;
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
    m_port.clear(QSerialPort::AllDirections);
}

bool SerialPort::PortOpen() const {
    return m_port.isOpen();
}

qint64 SerialPort::InBufferCount() const {
    return m_port.isOpen() ? m_port.bytesAvailable() : 0;
}

QByteArray SerialPort::Input() {
    return m_port.isOpen() ? m_port.readAll() : QByteArray();
}

void SerialPort::Output(const QByteArray& bytes) {
    if (!m_port.isOpen()) return;
    m_port.write(bytes);
    // Hand the bytes to the device now rather than at the next event-loop pass.
    m_port.flush();
}

SerialPort::OpenFailure SerialPort::open_failure() const {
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

bool SerialPort::device_hung_up() {
    if (!m_port.isOpen()) return false;
#ifdef Q_OS_UNIX
    pollfd fd{int(m_port.handle()), POLLIN, 0};
    if (::poll(&fd, 1, 0) < 0) return false;
    return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}
