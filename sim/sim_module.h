#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>
#include <optional>

class PortDouble;
class QSocketNotifier;
class QTemporaryDir;

// One request the module received: the frame body's code and parameters.
struct SimRequest {
    quint8 code = 0;
    quint8 p1 = 0;
    quint8 p2 = 0;
};

// Where the simulated module's time comes from: the steady clock (on a pseudo-terminal) or the
// virtual clock of an in-memory port.
class SimClock {
public:
    virtual ~SimClock() = default;
    virtual qint64 now_ns() const = 0;
    // Runs `action` when the clock reaches `due_ns` (at once, from the clock's own loop, when that
    // time has passed).
    virtual void at(qint64 due_ns, std::function<void()> action) = 0;
};

// Where the simulated module's bytes go, and what vanishes when it hangs up.
class SimTransport {
public:
    virtual ~SimTransport() = default;
    // Hands over as many bytes as the other side takes now: their count, or -1 when the bytes can
    // never go (they are dropped).
    virtual qsizetype write(const QByteArray& bytes) = 0;
    // The device vanishes for whoever has it open.
    virtual void close() = 0;
};

// The simulated module: speaks the module's serial protocol, on a pseudo-terminal (start(): the
// real serial stack is driven against it, the demo and the end-to-end tests) or on the in-memory
// port double in its virtual time (serve(): the same exchanges without waiting). It answers only
// after a request (bytes sent into a tty that nobody has opened would be mangled).
//
// On a pseudo-terminal everything runs on the caller's event loop. On the double everything runs
// on the thread that waits on the port (the link thread), inside its waits: the knobs below are
// set while no exchange runs, and a test that reacts to a request (requestReceived) does so with
// a direct connection, or posts what it does to its own thread.
class SimModule : public QObject {
    Q_OBJECT
public:
    explicit SimModule(QObject* parent = nullptr);
    ~SimModule() override;

    // Opens the pseudo-terminal. Returns false when the system has none to give.
    bool start();
    // Serves `port` (the device of its port number `port_number`) in the port's virtual time
    // instead. The port must outlive the module's use of it; serving another port, or start(),
    // lets it go. A hang-up unplugs the device: the port fails if open, and its number has no
    // device until serve() is called again.
    void serve(PortDouble& port, int port_number = 1);
    // The device path a serial port opens to reach the module: a link of this module's own to its
    // pseudo-terminal. Terminal numbers are reused at once, and the serial port's lock file is
    // named after the path it opens; a path of its own keeps the lock of another process (that
    // still holds the number's previous terminal) from refusing this module.
    QString device_path() const { return m_device_path; }
    // The pseudo-terminal itself (e.g. /dev/pts/7).
    QString pty_path() const { return m_pty_path; }
    // Closes the module's side: the device vanishes for whoever has it open.
    void hang_up();
    bool running() const { return m_transport != nullptr; }

    // Identity, as the identification reply gives it.
    QByteArray module_name = QByteArrayLiteral("Qo-Ta-Kest");
    QByteArray firmware_version = QByteArrayLiteral("V1.01a");
    // When set, the whole answer to 0x01 instead of echo, name, blank and version (garbage,
    // short or marker-less replies).
    std::optional<QByteArray> identify_reply;

    // Fault knobs shared by every exchange.
    bool silent = false;           // receives, never answers
    bool paced = true;             // sends at the pace of 115200 baud instead of all at once
    int hang_up_after_bytes = -1;  // >= 0: hang up once that many bytes have been sent in all
    // A request whose code is here is answered with exactly these bytes instead of the normal
    // answer (garbage, short or wrong replies for any exchange; empty: no answer).
    QHash<quint8, QByteArray> answers;

    // Every request received, in order.
    QList<SimRequest> requests;
    // Every byte received, in order.
    QByteArray received;

    // ---- configuration (sim_config.cpp) --------------------------------------------------
    struct Config {
        // The 21 bytes the module keeps; it leaves the factory with a usable configuration
        // (servos neutral, motor 40 %, light speed 6, Road-Train ID 1).
        std::array<quint8, 21> bytes{0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 40, 6, 1};
        // StoresOther: acknowledges the written bytes with "U" but keeps the motor speed (byte 10) one
        // higher. SilentAfterWrite: once a write was completed, reads get no answer.
        enum class Fault {
            None,
            SilentAfterCommand,
            WrongEcho,
            ShortFinal,
            FinalWithoutU,
            ExtraAfterEcho,
            StoresOther,
            SilentAfterWrite
        };
        Fault fault = Fault::None;
        int writes = 0;  // completed write exchanges
    } config;

    // ---- diagnostics (sim_diagnostics.cpp) ------------------------------------------------
    struct Diagnostics {
        QByteArray frame = QByteArray(256, '\0');  // the frame answered to the next poll
        enum class Fault { None, ShortFrame, WrongEcho, Silent };
        Fault fault = Fault::None;
        bool animate = false;   // values move on their own (demo)
        bool changing = false;  // every displayed value changes on every poll (overrides animate)
        int polls = 0;
        std::function<void(Diagnostics&, const SimRequest&)> on_poll;  // lets a test change state
    } diagnostics;

    // ---- bootloader (sim_bootloader.cpp) --------------------------------------------------
    // After 0x10 the module restarts into its bootloader, sends the banner, then takes the 17-byte
    // image header and 128-byte blocks, acknowledging each with 0x01 (the header's acknowledgement
    // releases block 0). After the last block it is silent for `restart_ms`, then the new firmware
    // runs (its version is identified). A transfer broken off by a fault leaves it taking every
    // byte as block data, answering nothing, until it is switched off and on (power_cycle()); then
    // it is silent for `restart_ms` and sits in its bootloader, answering only 0x10 (with the
    // banner) until a transfer completes.
    struct Bootloader {
        QByteArray banner;            // empty: CR + module name + " Bootloader V1.10" CR LF
        int banner_delay_ms = 300;    // the restart before the banner
        int banner_byte_gap_ms = 0;   // > 0: the banner goes byte by byte, this far apart
        int banner_pause_after = -1;  // >= 0: a pause before this character of the banner
        int banner_pause_ms = 0;
        QByteArray header;         // header bytes received
        QList<QByteArray> blocks;  // blocks received
        enum class Fault {
            None,
            ShortBanner,         // 27 characters
            NoBootloaderName,    // a banner of 30 characters that names no bootloader
            WrongAckAtBlock,     // 0x02 instead of the acknowledgement before block fault_block
            NoAckAtBlock,        // no acknowledgement before block fault_block
            Silent,              // no banner
            HangUpBeforeBanner,  // the device vanishes while the banner is awaited
            HangUpAtBlock,       // the device vanishes once block fault_block has arrived
        };
        Fault fault = Fault::None;
        int fault_block = -1;
        bool active = false;
        int updates = 0;             // transfers completed
        int restart_ms = 500;        // the silence after a complete transfer or a switch-on
        bool takes_image = true;     // false: after a complete transfer the old firmware runs on
        bool restarting = false;     // silent: it starts its firmware or its bootloader
        bool stuck = false;          // broken off: every byte is block data, nothing is answered
        bool waiting = false;        // in its bootloader after a switch-on: only 0x10 is answered
        bool firmware_whole = true;  // false from a transfer's header until its last block
        int stuck_bytes = 0;         // bytes taken while stuck
        int power_cycles = 0;
        int restart_generation = 0;  // a switch-on cancels the restart before it
        // Instants of the module's clock (ns; on a pseudo-terminal the steady clock, system-wide): the
        // header's arrival, and the receipt of the last block's last byte (paced: once the block
        // would have crossed a 115200-baud wire).
        qint64 header_ns = 0;
        qint64 last_block_ns = 0;
        // Where the time of a transfer went: the acknowledgements' delay beyond their due time (this
        // module's own lateness), and from each acknowledgement written to the next block's arrival
        // (the other side's turnaround).
        qint64 ack_late_ns = 0;
        qint64 turnaround_ns = 0;
        qint64 last_ack_ns = 0;
    } bootloader;

    // The module is switched off and on: whatever it was doing ends, it is silent for the
    // bootloader's restart time, then runs its firmware (or, when a transfer was broken off, sits in
    // its bootloader).
    void power_cycle();

    // The module's clock (ns): the steady clock, system-wide, on a pseudo-terminal; the port's
    // virtual clock on the double.
    qint64 now_ns() const;
    // Runs `action` when the module's clock reaches `due_ns` (on a pseudo-terminal to the
    // microsecond rather than to the event loop's millisecond). A hang-up drops what is pending.
    void at(qint64 due_ns, std::function<void()> action);
    void after_ms(int ms, std::function<void()> action);

    // Queues bytes for sending: paced, or as much as the terminal takes at once (the rest follows
    // on the pace timer, so a full terminal never stalls the event loop).
    void send(const QByteArray& bytes);
    // The next `count` received bytes go to `sink` instead of the frame parser.
    void expect_data(int count, std::function<void(const QByteArray&)> sink);

    // True while queued reply bytes wait for the pace timer.
    bool sending() const { return !m_out.isEmpty(); }

signals:
    void requestReceived(const SimRequest& request);
    // Bytes were handed to the terminal or the port (sending() tells whether more follow).
    void sent(qsizetype count);
    void hungUp();

private:
    class Pty;
    class DoubleSide;
    class SteadyClock;
    // Bytes that arrived from the other side.
    void receive(const QByteArray& bytes);
    void attach(SimTransport* transport, SimClock* clock);
    void detach();
    void parse();
    void dispatch(const SimRequest& request);
    void flush_some();

    // Handlers, one file per exchange.
    void handle_identify();
    void handle_config_read();
    void handle_config_write();
    void handle_diagnostic_poll(const SimRequest& request);
    void handle_bootloader_start();

    std::unique_ptr<SteadyClock> m_steady;
    std::unique_ptr<Pty> m_pty;
    std::unique_ptr<DoubleSide> m_double;
    SimTransport* m_transport = nullptr;  // null: hung up (or never started)
    SimClock* m_clock = nullptr;
    // Lives as long as the current connection: what is scheduled on the clock for a connection
    // that hung up (or a module that is gone) does not run.
    std::shared_ptr<int> m_life;
    QString m_device_path;
    QString m_pty_path;
    QByteArray m_in;
    QByteArray m_out;
    int m_sent = 0;         // bytes sent since start()
    bool m_pacing = false;  // the next chunk is scheduled
    int m_expect = 0;
    std::function<void(const QByteArray&)> m_sink;
};
