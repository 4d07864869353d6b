/*
 * Carries bytes between a program and the simulated module, over either a real pseudo-terminal or
 * an in-memory port double. Incoming bytes go through receive() into parse(), which cuts them into
 * request frames or hands a fixed number of raw bytes to a waiting sink; dispatch() then picks the
 * handler. Answers are queued by send() and written by flush_some(), in timed chunks when paced. A
 * transport and a clock are attached together for each connection, and a life token replaced at
 * every attach or hang-up cancels the actions still scheduled for the old one.
 */
#include "sim/sim_module.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "link/port_double.h"

namespace {
constexpr int kPaceIntervalMs = 5;
// 5 ms at 11.52 bytes per ms would be 57.6 bytes; rounded down to 57, the simulated wire runs
// slightly slower than the real one, at 11.4 bytes per ms.
constexpr int kBytesPerInterval = 57;  // 115200 baud = 11.52 bytes per ms
constexpr qint64 kNsPerMs = 1000000;

qint64 steady_ns() {
    // std::chrono::steady_clock is CLOCK_MONOTONIC.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// ---- the steady clock: a timerfd on CLOCK_MONOTONIC, served by the event loop -----------------

class SimModule::SteadyClock : public SimClock {
public:
    explicit SteadyClock(QObject* context) : m_context(context) {}
    // The notifier goes first so that it never watches a closed descriptor.
    ~SteadyClock() override {
        m_notifier.reset();
        if (m_fd >= 0) ::close(m_fd);
    }

    qint64 now_ns() const override { return steady_ns(); }

    // Keeps one timer for all pending actions, set to the earliest due time. The descriptor is
    // created on first use; if that fails, each action gets a QTimer of its own, with millisecond
    // resolution.
    void at(qint64 due_ns, std::function<void()> action) override {
        if (m_fd < 0) {
            m_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (m_fd < 0) {
                // Rounded up so that the action never runs early: 1.2 ms left becomes 2 ms, and a
                // due time already past becomes 0.
                QTimer::singleShot(int(qMax<qint64>(0, (due_ns - steady_ns() + kNsPerMs - 1) / kNsPerMs)),
                                   Qt::PreciseTimer, m_context, std::move(action));
                return;
            }
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_context, [this] { run_due(); });
        }
        // upper_bound puts a new entry behind those with the same due time, so actions due at the
        // same instant run in the order they were scheduled.
        const auto later = std::upper_bound(m_due.begin(), m_due.end(), due_ns,
                                            [](qint64 t, const auto& entry) { return t < entry.first; });
        m_due.insert(later, {due_ns, std::move(action)});
        arm();
    }

private:
    void arm() {
        // All zero disarms the timer, which is what an empty list needs.
        itimerspec due_at{};
        if (!m_due.isEmpty()) {
            // 0 would disarm the timer: a due time in the past becomes the earliest possible one.
            const qint64 due = qMax<qint64>(1, m_due.first().first);
            due_at.it_value = {time_t(due / 1000000000), long(due % 1000000000)};
        }
        ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &due_at, nullptr);
    }

    void run_due() {
        quint64 expirations = 0;
        // The read resets the descriptor's readiness, without which the notifier would fire again
        // at once. The count itself is not needed, as the list tells what is due.
        [[maybe_unused]] const ssize_t n = ::read(m_fd, &expirations, sizeof expirations);
        // Taken once for the whole pass: an action that schedules a successor for a later instant
        // leaves it to the next timer and cannot keep this loop running.
        const qint64 now = steady_ns();
        while (!m_due.isEmpty() && m_due.first().first <= now) {
            // Taken out of the list before it runs, because the action may call at() and so insert
            // into m_due.
            auto action = std::move(m_due.first().second);
            m_due.removeFirst();
            action();
        }
        arm();
    }

    QObject* m_context;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<std::pair<qint64, std::function<void()>>> m_due;  // by due time
};

// ---- the pseudo-terminal ---------------------------------------------------------------------

class SimModule::Pty : public SimTransport {
public:
    explicit Pty(SimModule& module) : m_module(module) {}
    ~Pty() override { close(); }

    // May return false with descriptors already open; start() then destroys the object, and the
    // destructor closes them.
    bool open() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0) return false;
        if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) return false;
        pty_path = QString::fromLocal8Bit(ptsname(m_master));
        m_link_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qokest-sim-XXXXXX"));
        device_path = m_link_dir->filePath(QStringLiteral("module"));
        // Without a usable temporary directory or link, the pseudo-terminal's own path serves as
        // the device path.
        if (!m_link_dir->isValid() || !QFile::link(pty_path, device_path)) device_path = pty_path;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // Keep one slave descriptor open and raw: the master never sees a hang-up between the
        // program's connections, and the line stays raw whoever opens it next.
        m_slave_keepalive = ::open(pty_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        // Without it the master reads EIO whenever the program has the port closed, and the read
        // notifier would fire without end.
        termios tio{};
        if (m_slave_keepalive < 0 || tcgetattr(m_slave_keepalive, &tio) != 0) return false;
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(m_slave_keepalive, TCSANOW, &tio);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_module, [this] { on_readable(); });
        return true;
    }

    // Returns the number of bytes taken, 0 when the terminal is full for now, and -1 when it is
    // closed or fails. flush_some() relies on the difference: 0 is tried again, -1 drops the
    // queue.
    qsizetype write(const QByteArray& bytes) override {
        if (m_master < 0) return -1;
        const ssize_t n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
        if (n >= 0) return qsizetype(n);
        return errno == EAGAIN ? 0 : -1;
    }

    // Can be called repeatedly, as hang_up() and the destructor both do: the descriptors are set
    // to -1 and skipped the next time.
    void close() override {
        m_notifier.reset();
        if (m_slave_keepalive >= 0) ::close(m_slave_keepalive);
        if (m_master >= 0) ::close(m_master);
        m_slave_keepalive = -1;
        m_master = -1;
        m_link_dir.reset();  // the device vanishes: its link goes with it
    }

    QString device_path;
    QString pty_path;

private:
    // Reads until nothing is left and passes everything on in one call; parse() copes with partial
    // and with several frames.
    void on_readable() {
        char buffer[4096];
        QByteArray bytes;
        for (;;) {
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                bytes.append(buffer, int(n));
                continue;
            }
            break;  // EAGAIN (drained) or EIO (no reader: ignored, the keep-alive prevents it)
        }
        m_module.receive(bytes);
    }

    SimModule& m_module;
    int m_master = -1;
    int m_slave_keepalive = -1;
    std::unique_ptr<QTemporaryDir> m_link_dir;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// ---- the in-memory port double: its virtual clock, its device --------------------------------

class SimModule::DoubleSide : public SimTransport, public SimClock {
public:
    DoubleSide(PortDouble& port, int port_number)
        : m_port(port), m_alive(port.lifetime()), m_number(port_number) {}

    qint64 now_ns() const override { return alive() ? m_port.now() : 0; }
    void at(qint64 due_ns, std::function<void()> action) override {
        if (alive()) m_port.at(due_ns, std::move(action));
    }
    qsizetype write(const QByteArray& bytes) override {
        if (!alive()) return -1;
        m_port.deliver(bytes);
        return bytes.size();
    }
    void close() override {
        if (alive()) m_port.unplug(m_number);
    }

private:
    bool alive() const { return !m_alive.expired(); }

    PortDouble& m_port;
    // Expires with the port. Each use of m_port asks alive() first, since the reference would
    // dangle once the test has destroyed its port.
    std::weak_ptr<const void> m_alive;
    int m_number;
};

// ---- the module --------------------------------------------------------------------------------

SimModule::SimModule(QObject* parent)
    : QObject(parent), m_steady(std::make_unique<SteadyClock>(this)), m_life(std::make_shared<int>(0)) {
    // The steady clock is there from the start, so now_ns() and after_ms() work before any
    // connection exists.
    m_clock = m_steady.get();
}

SimModule::~SimModule() {
    hang_up();
    m_life.reset();
    m_pty.reset();
    m_double.reset();
}

qint64 SimModule::now_ns() const {
    return m_clock->now_ns();
}

// The action runs only if the life token current at this moment still exists when it is due.
// Replacing m_life thus cancels everything pending without searching the clock's list.
void SimModule::at(qint64 due_ns, std::function<void()> action) {
    m_clock->at(due_ns, [life = std::weak_ptr<int>(m_life), action = std::move(action)] {
        if (const auto alive = life.lock()) action();
    });
}

void SimModule::after_ms(int ms, std::function<void()> action) {
    at(now_ns() + qint64(qMax(0, ms)) * kNsPerMs, std::move(action));
}

// Starts a connection from a blank state. m_sent returns to 0, so hang_up_after_bytes counts for
// each connection separately.
void SimModule::attach(SimTransport* transport, SimClock* clock) {
    m_transport = transport;
    m_clock = clock;
    m_life = std::make_shared<int>(0);
    m_sent = 0;
    m_in.clear();
    m_out.clear();
    m_pacing = false;
    m_expect = 0;
    m_sink = nullptr;
}

// hang_up() must come before the resets because it still calls close() on the transport. The clock
// goes back to the steady one because it may have been the port double that is destroyed here.
void SimModule::detach() {
    hang_up();
    m_pty.reset();
    m_double.reset();
    m_clock = m_steady.get();
}

bool SimModule::start() {
    // The first test matters: before any start both pointers are null and would compare equal.
    // After a hang-up m_transport is null, so a new terminal is opened.
    if (m_transport && m_transport == m_pty.get()) return true;
    detach();
    m_pty = std::make_unique<Pty>(*this);
    if (!m_pty->open()) {
        m_pty.reset();
        return false;
    }
    m_device_path = m_pty->device_path;
    m_pty_path = m_pty->pty_path;
    attach(m_pty.get(), m_steady.get());
    return true;
}

void SimModule::serve(PortDouble& port, int port_number) {
    detach();
    m_double = std::make_unique<DoubleSide>(port, port_number);
    m_device_path = port.device_for_port(port_number);
    m_pty_path.clear();
    attach(m_double.get(), m_double.get());
    port.devices.insert(port_number);
    // Set after attach(), which replaces m_life; a token taken earlier would already have expired
    // and every write would be ignored.
    port.on_write = [this, life = std::weak_ptr<int>(m_life)](PortDouble&, const QByteArray& bytes) {
        if (const auto alive = life.lock()) receive(bytes);
    };
}

void SimModule::hang_up() {
    SimTransport* const transport = m_transport;
    // Cleared before close() and the signal, so that a nested call finds no transport and neither
    // closes nor emits a second time.
    m_transport = nullptr;
    m_life = std::make_shared<int>(0);  // what was scheduled for this connection is dropped
    m_out.clear();
    m_in.clear();
    m_pacing = false;
    m_expect = 0;
    m_sink = nullptr;
    if (!transport) return;
    transport->close();
    emit hungUp();
}

void SimModule::receive(const QByteArray& bytes) {
    if (!m_transport) return;
    received.append(bytes);
    m_in.append(bytes);
    parse();
}

// Switches parse() to raw data for the next `count` bytes, once; a sink that wants more calls this
// again. A count of 0 cancels the expectation.
void SimModule::expect_data(int count, std::function<void(const QByteArray&)> sink) {
    m_expect = count;
    m_sink = std::move(sink);
}

void SimModule::parse() {
    for (;;) {
        if (m_expect > 0) {
            if (m_in.size() < m_expect) return;
            const QByteArray data = m_in.left(m_expect);
            m_in.remove(0, m_expect);
            m_expect = 0;
            // The sink is moved out and the expectation cleared before the call, because the sink
            // may set the next one, as the bootloader does for each block. Clearing afterwards
            // would erase it.
            auto sink = std::move(m_sink);
            m_sink = nullptr;
            if (sink) sink(data);
            continue;
        }
        // A frame: [0x00] 0xAA code p1 p2. Bytes before the start byte are dropped.
        const qsizetype start = m_in.indexOf(char(0xAA));
        if (start < 0) {
            m_in.clear();
            return;
        }
        // An incomplete frame waits for the rest. After 00 AA 02 only two bytes count from the
        // start byte, so the 00 is dropped and AA 02 stays until two more arrive.
        if (m_in.size() - start < 4) {
            m_in.remove(0, start);
            return;
        }
        const SimRequest request{quint8(m_in[start + 1]), quint8(m_in[start + 2]), quint8(m_in[start + 3])};
        // Removed before the handler runs, since a handler may call expect_data() and whatever
        // follows the frame is then its data.
        m_in.remove(0, start + 4);
        requests.append(request);
        emit requestReceived(request);
        // A silent module still records and announces the request; only the answer is left out.
        if (!silent) dispatch(request);
    }
}

void SimModule::dispatch(const SimRequest& request) {
    if (bootloader.active || bootloader.restarting) return;  // the bootloader takes raw data only
    if (bootloader.waiting && request.code != 0x10) return;  // no firmware runs to answer it
    // A prepared answer replaces the built-in handler entirely; one for 0x10, for instance, keeps
    // the bootloader from starting.
    if (const auto answer = answers.constFind(request.code); answer != answers.constEnd()) {
        send(*answer);
        return;
    }
    switch (request.code) {
        case 0x01:
            handle_identify();
            break;
        case 0x02:
        case 0x12:
            handle_diagnostic_poll(request);
            break;
        case 0x03:
            handle_config_write();
            break;
        case 0x04:
            handle_config_read();
            break;
        case 0x10:
            handle_bootloader_start();
            break;
        default:
            break;
    }
}

void SimModule::handle_identify() {
    if (identify_reply) {
        send(*identify_reply);
        return;
    }
    // With the defaults set in main() this is byte 0x01 and "Qo-Ta-Kest V1.01a", 18 bytes in all.
    send(QByteArray(1, char(0x01)) + module_name + ' ' + firmware_version);
}

void SimModule::send(const QByteArray& bytes) {
    if (!m_transport) return;
    m_out.append(bytes);
    // While a chunk timer is pending the bytes only join the queue, which keeps their order and
    // the pace.
    if (!m_pacing) flush_some();
}

// Paced: a chunk every 5 ms, as a 115200-baud wire carries them; else all that the other side takes.
void SimModule::flush_some() {
    m_pacing = false;
    if (!m_transport || m_out.isEmpty()) return;
    int chunk = paced ? kBytesPerInterval : int(m_out.size());
    // Never sends past the limit: with a limit of 100 and 57 bytes sent, the next chunk is 43
    // bytes, and the hang-up follows below.
    if (hang_up_after_bytes >= 0) chunk = qMin(chunk, hang_up_after_bytes - m_sent);
    if (chunk > 0) {
        const qsizetype n = m_transport->write(m_out.left(chunk));
        if (n > 0) {
            m_out.remove(0, n);
            m_sent += int(n);
            emit sent(n);
        } else if (n < 0) {
            m_out.clear();
        }
    }
    if (hang_up_after_bytes >= 0 && m_sent >= hang_up_after_bytes) {
        hang_up();
        return;
    }
    // A paced 256-byte reply leaves as four chunks of 57 and one of 28, the last about 20 ms after
    // the first. Unpaced output comes here too when the terminal did not take everything.
    if (m_transport && !m_out.isEmpty()) {
        m_pacing = true;
        after_ms(kPaceIntervalMs, [this] { flush_some(); });
    }
}
