#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>

// The serial port as the link sees it: a port number 1..32 that names a device, opened at
// 115200 8N1 without flow control, every byte value passing unchanged both ways. The operations
// carry the classic control's property names.
class SerialPort : public QObject {
    Q_OBJECT
public:
    static constexpr int kBaudRate = 115200;
    static constexpr int kPortCount = 32;

    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;

    // The settings file whose [RS232] DEVICE_n keys name the devices (empty: defaults only).
    void set_settings_file(const QString& path) { m_settings_file = path; }
    // Where the settings are read in order (the user's overlay, then the program's or the installed
    // data folder's quillon.ini); when set, DEVICE_n is taken from the first file that holds it.
    void set_settings_read_files(const QStringList& paths) { m_settings_read_files = paths; }
    const QString& settings_file() const { return m_settings_file; }

    // The device that port number n stands for: [RS232] DEVICE_n, else the platform default.
    QString device_for_port(int n) const;
    static QString default_device(int n);

    // Selects the port number; ignored while the port is open.
    void setCommPort(int n);
    int CommPort() const { return m_comm_port; }

    // Opens (true) or closes (false) the selected port. Failures leave the port closed.
    void setPortOpen(bool open);
    bool PortOpen() const;
    // Why the last open failed (NoError after a successful open): PermissionError, DeviceNotFoundError...
    QSerialPort::SerialPortError open_error() const { return m_open_error; }
    // The same, told apart for the user: QSerialPort reports a device that another program holds
    // (its lock file) as a permission error too, but the advice differs.
    enum class OpenFailure { None, NoDevice, AccessDenied, InUse, Other };
    OpenFailure open_failure() const;
    // The device the last open tried.
    const QString& open_device() const { return m_open_device; }

    // Received bytes waiting, and all of them taken at once.
    qint64 InBufferCount() const;
    QByteArray Input();

    // Writes the bytes as they are (ignored when the port is closed).
    void Output(const QByteArray& bytes);

    QSerialPort& device() { return m_port; }

signals:
    void readyRead();
    // The device failed while open (unplugged, hang-up); the port has been closed.
    void resourceError();

private:
    // The open device reports a hang-up or an error condition (its other side is gone).
    bool device_hung_up();

    QSerialPort m_port;
    QString m_settings_file;
    QStringList m_settings_read_files;
    int m_comm_port = 1;
    QSerialPort::SerialPortError m_open_error = QSerialPort::NoError;
    QString m_open_device;
};
