#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <atomic>
#include <limits>
#include <memory>

// Sees every byte a port writes or reads and what happens to the port (the link's log). Called on
// the thread that uses the port, with the port's clock.
class PortTap {
public:
    virtual ~PortTap() = default;
    virtual void tap_bytes(qint64 at_ns, bool sent, const QByteArray& bytes) = 0;
    virtual void tap_note(qint64 at_ns, const QString& note) = 0;
};

// The serial port as the link sees it: a port number 1..32 that names a device, opened at
// 115200 8N1 without flow control, every byte value passing unchanged both ways. The operations
// carry the classic control's property names. The port also carries the link's clock: every wait
// of an exchange (for received bytes or a plain pause) blocks on it until a deadline, so the real
// port waits in real time and the in-memory double in virtual time.
//
// A port is used by one thread only (the link thread); what other threads may ask is marked.
class SerialPort {
public:
    static constexpr int kBaudRate = 115200;
    static constexpr int kPortCount = 32;
    static constexpr qint64 kNsPerMs = 1000000;

    // Why the last open failed, told apart for the user: a device that another program holds
    // (its lock file) and one the user may not open need different advice.
    enum class OpenFailure { None, NoDevice, AccessDenied, InUse, Other };
    // How a wait ended.
    enum class Wait { Data, Deadline, Cancelled, Failed };

    virtual ~SerialPort() = default;

    // The device that port number n stands for: the map's (the settings' [RS232] DEVICE_n), or the
    // device put in its place with set_device_override().
    virtual QString device_for_port(int n) const = 0;
    // Port number n stands for `device` in place of what the map names, in memory only; every other
    // port keeps its device. An empty `device` takes the replacement back. Set while the port is closed.
    void set_device_override(int n, const QString& device) {
        m_override_port = device.isEmpty() ? 0 : n;
        m_override_device = device;
    }

    // Selects the port number; ignored while the port is open.
    virtual void setCommPort(int n) = 0;
    virtual int CommPort() const = 0;
    // Opens (true) or closes (false) the selected port. Failures leave the port closed.
    virtual void setPortOpen(bool open) = 0;
    virtual bool PortOpen() const = 0;
    virtual OpenFailure open_failure() const = 0;
    // Who holds the device when the last open found it in use, e.g. "quillon-cli, process 812"
    // (empty: not known).
    virtual QString open_holder() const { return QString(); }

    // Received bytes waiting, and all of them taken at once.
    virtual qint64 InBufferCount() = 0;
    virtual QByteArray Input() = 0;
    // Writes the bytes as they are (ignored when the port is closed).
    virtual void Output(const QByteArray& bytes) = 0;

    // ---- the clock and the waits ------------------------------------------------------
    // Steady time in nanoseconds.
    virtual qint64 now_ns() const = 0;
    // The same clock for any thread (the window stamps what it shows of the link on it).
    virtual qint64 now_ns_for_others() const = 0;
    // Blocks until received bytes wait, the device fails, the clock reaches `deadline_ns` or a
    // cancel is requested, whichever comes first.
    virtual Wait wait_for_input(qint64 deadline_ns) = 0;
    // Blocks until the clock reaches `deadline_ns` or a cancel is requested.
    virtual Wait pause_until(qint64 deadline_ns) = 0;
    // The open device failed (unplugged, hung up); the port has been closed. Cleared by an open.
    virtual bool device_failed() const = 0;
    // Ends a wait that is blocking now so that it looks at the cancel flag at once; any thread may
    // call it after setting the flag. A flag set without it is still seen, only later.
    virtual void wake_waits() {}
    // While on, the waits of the calling thread are on the critical path of a transfer (each
    // acknowledgement releases the next block): its wake-ups are given precedence over busy
    // processes as far as the system permits, and taken back when it is switched off.
    virtual void set_prompt_wakeups(bool /*on*/) {}

    // The flag a cancel request sets (nullptr: waits cannot be cancelled).
    void set_cancel_flag(const std::atomic_bool* flag) { m_cancel = flag; }
    const std::atomic_bool* cancel_flag() const { return m_cancel; }
    // A time limit on the port's own clock: once it reads `at_ns` a cancel is requested, and no wait
    // runs past it (in virtual time on the double, in real time on the device). It counts only while
    // a cancel flag is set, so whatever lifts the flag for a step that must run to its end lifts the
    // limit too. kNoLimit: none.
    static constexpr qint64 kNoLimit = std::numeric_limits<qint64>::max();
    void set_cancel_at(qint64 at_ns) { m_cancel_at = at_ns; }
    qint64 cancel_at() const { return m_cancel_at; }
    bool cancel_requested() const {
        return m_cancel && (m_cancel->load() || (m_cancel_at != kNoLimit && now_ns() >= m_cancel_at));
    }

    // Whether the port is open, for any thread.
    bool open_for_others() const { return m_open_mirror.load(); }

    // What watches the port's bytes (nullptr: nothing). Set before the port is used.
    void set_tap(PortTap* tap) { m_tap = tap; }
    PortTap* tap() const { return m_tap; }
    // Tells the tap what happens on the link ("open port 3", "time-out", the exchange that runs).
    void note(const QString& text) {
        if (m_tap) m_tap->tap_note(now_ns(), text);
    }

protected:
    // The replacement of port n's device (empty: none).
    QString device_override(int n) const { return n == m_override_port ? m_override_device : QString(); }
    // Where a wait for `deadline_ns` must stop at the latest: the deadline, or the time limit when it
    // comes first and counts.
    qint64 wait_end(qint64 deadline_ns) const {
        return m_cancel && m_cancel_at < deadline_ns ? m_cancel_at : deadline_ns;
    }
    void mirror_open(bool open) { m_open_mirror = open; }
    // Implementations report every write and every read that took bytes, as it happens.
    void tap_sent(const QByteArray& bytes) {
        if (m_tap) m_tap->tap_bytes(now_ns(), true, bytes);
    }
    void tap_received(const QByteArray& bytes) {
        if (m_tap && !bytes.isEmpty()) m_tap->tap_bytes(now_ns(), false, bytes);
    }
    // The open of port `n` and how it went; a close.
    void note_open(int n, bool opened, OpenFailure failure);
    void note_close(int n) { note(QStringLiteral("close port %1").arg(n)); }

private:
    const std::atomic_bool* m_cancel = nullptr;
    qint64 m_cancel_at = kNoLimit;
    int m_override_port = 0;
    QString m_override_device;
    PortTap* m_tap = nullptr;
    std::atomic_bool m_open_mirror{false};
};

// The process that holds the lock of the device at `path` (any of its names), as "name, process
// N", or empty when none is known. Linux only.
QString device_lock_holder(const QString& path);

// While it lives, the calling thread's wake-ups take precedence over busy processes as far as the
// system permits: where fixed priorities are permitted (administrator, a real-time limit) the
// lowest one, which runs before every normal thread; else a time slice far shorter than theirs
// (lets it in as soon as it wakes instead of when their slice ends; needs no privilege) and a
// lower nice value where that is permitted. Nothing fails when nothing is permitted. For a thread
// that blocks between short steps; taken back on destruction (on any thread).
class ThreadPrecedence {
public:
    ThreadPrecedence();
    ~ThreadPrecedence();
    ThreadPrecedence(const ThreadPrecedence&) = delete;
    ThreadPrecedence& operator=(const ThreadPrecedence&) = delete;

    // What was obtained, e.g. "short slice, nice unchanged (not permitted)" (for benchmarks).
    QString description() const;

private:
    qint64 m_tid = 0;
    bool m_fixed_priority = false;
    bool m_short_slice = false;
    int m_nice_lowered_by = 0;
    int m_nice_before = 0;
};

// The real serial port (QSerialPort). Create it on the thread that uses it, or move it there
// before the first open: its notifiers belong to its thread.
class QtSerialPort : public QObject, public SerialPort {
    Q_OBJECT
public:
    // Waits wake on received bytes or on wake_waits() at once; a cancel flag set without
    // wake_waits() (a signal handler) is seen within this time.
    static constexpr int kWaitSliceMs = 50;

    explicit QtSerialPort(QObject* parent = nullptr);
    ~QtSerialPort() override;

    // The settings file whose [RS232] DEVICE_n keys name the devices (empty: defaults only).
    void set_settings_file(const QString& path) { m_settings_file = path; }
    // Where the settings are read in order (the user's overlay, then the program's or the installed
    // data folder's quillon.ini); when set, DEVICE_n is taken from the first file that holds it.
    void set_settings_read_files(const QStringList& paths) { m_settings_read_files = paths; }
    const QString& settings_file() const { return m_settings_file; }
    static QString default_device(int n);
    // The device of port number n as the settings files name it (first file that holds
    // [RS232] DEVICE_n), else the platform default; callable from any thread.
    static QString device_in_settings(int n, const QStringList& read_files);
    // The devices of port numbers 1 to kPortCount (index n - 1) alike, each file read once.
    static QStringList devices_in_settings(const QStringList& read_files);

    QString device_for_port(int n) const override;
    void setCommPort(int n) override;
    int CommPort() const override { return m_comm_port; }
    void setPortOpen(bool open) override;
    bool PortOpen() const override;
    OpenFailure open_failure() const override;
    QString open_holder() const override { return m_holder; }
    QSerialPort::SerialPortError open_error() const { return m_open_error; }
    qint64 InBufferCount() override;
    QByteArray Input() override;
    void Output(const QByteArray& bytes) override;

    qint64 now_ns() const override;
    qint64 now_ns_for_others() const override { return now_ns(); }
    Wait wait_for_input(qint64 deadline_ns) override;
    Wait pause_until(qint64 deadline_ns) override;
    bool device_failed() const override { return m_failed; }
    void wake_waits() override;
    void set_prompt_wakeups(bool on) override;

    QSerialPort& device() { return m_port; }

    // What the last set_prompt_wakeups(true) obtained (ThreadPrecedence::description()).
    const QString& prompt_description() const { return m_prompt; }

private:
    // The open device reports a hang-up or an error condition (its other side is gone).
    bool device_hung_up();
    void on_error(QSerialPort::SerialPortError error);
    // Blocks until the device is readable (when `device` is set), wake_waits() is called or
    // `deadline_ns` passes, but at most one slice. The bytes are left to the caller; returns what
    // the system said about the device (poll events, 0 when it was not asked).
    int block_until(qint64 deadline_ns, bool device);
    // Takes into the port what the system holds for it now (a failed device reports it here).
    void take_in();
    // Reads what the system holds straight into m_received; false when nothing came (a hang-up
    // or an error is then left to the port's own read, which reports it).
    bool read_device();
    // Received bytes waiting in the port (its own buffer and m_received).
    qint64 available() const { return m_port.bytesAvailable() + m_received.size(); }

    QSerialPort m_port;
    QString m_settings_file;
    QStringList m_settings_read_files;
    int m_comm_port = 1;
    QSerialPort::SerialPortError m_open_error = QSerialPort::NoError;
    bool m_held_elsewhere = false;  // the device's lock is taken (through whatever name)
    QString m_holder;
    QString m_open_device;
    bool m_failed = false;
    int m_wake_fd = -1;  // an eventfd: wake_waits() makes it readable
    // Bytes read straight from the device, all older than what the port's own buffer holds.
    QByteArray m_received;
    // The last wait took in what the device held when it woke: the next Input() needs no look.
    bool m_taken_in = false;
    QString m_prompt;
    std::unique_ptr<ThreadPrecedence> m_precedence;
};
