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
#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {
constexpr int kPaceIntervalMs = 5;
constexpr int kBytesPerInterval = 57;  // 115200 baud = 11.52 bytes per ms
}  // namespace

SimModule::SimModule(QObject* parent) : QObject(parent) {
    m_pace_timer.setInterval(kPaceIntervalMs);
    m_pace_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_pace_timer, &QTimer::timeout, this, &SimModule::flush_some);
}

SimModule::~SimModule() {
    hang_up();
    m_due_notifier.reset();
    if (m_due_fd >= 0) ::close(m_due_fd);
}

void SimModule::at(qint64 due_ns, std::function<void()> action) {
    if (m_due_fd < 0) {
        // std::chrono::steady_clock is CLOCK_MONOTONIC.
        m_due_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (m_due_fd < 0) {
            const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
            QTimer::singleShot(int(qMax<qint64>(0, (due_ns - now + 999999) / 1000000)), Qt::PreciseTimer,
                               this, std::move(action));
            return;
        }
        m_due_notifier = std::make_unique<QSocketNotifier>(m_due_fd, QSocketNotifier::Read);
        connect(m_due_notifier.get(), &QSocketNotifier::activated, this, &SimModule::run_due);
    }
    const auto later = std::upper_bound(m_due.begin(), m_due.end(), due_ns,
                                        [](qint64 t, const auto& entry) { return t < entry.first; });
    m_due.insert(later, {due_ns, std::move(action)});
    arm_due_timer();
}

void SimModule::arm_due_timer() {
    itimerspec due_at{};
    if (!m_due.isEmpty()) {
        // 0 would disarm the timer: a due time in the past becomes the earliest possible one.
        const qint64 due = qMax<qint64>(1, m_due.first().first);
        due_at.it_value = {time_t(due / 1000000000), long(due % 1000000000)};
    }
    ::timerfd_settime(m_due_fd, TFD_TIMER_ABSTIME, &due_at, nullptr);
}

void SimModule::run_due() {
    quint64 expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_due_fd, &expirations, sizeof expirations);
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    while (!m_due.isEmpty() && m_due.first().first <= now) {
        auto action = std::move(m_due.first().second);
        m_due.removeFirst();
        action();
    }
    arm_due_timer();
}

bool SimModule::start() {
    if (m_master >= 0) return true;
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0) return false;
    if (grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        hang_up();
        return false;
    }
    m_pty_path = QString::fromLocal8Bit(ptsname(m_master));
    m_link_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qokest-sim-XXXXXX"));
    m_device_path = m_link_dir->filePath(QStringLiteral("module"));
    if (!m_link_dir->isValid() || !QFile::link(m_pty_path, m_device_path)) m_device_path = m_pty_path;
    m_sent = 0;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Keep one slave descriptor open and raw: the master never sees a hang-up between the
    // program's connections, and the line stays raw whoever opens it next.
    m_slave_keepalive = ::open(m_pty_path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    // Without it the master reads EIO whenever the program has the port closed, and the read
    // notifier would fire without end.
    termios tio{};
    if (m_slave_keepalive < 0 || tcgetattr(m_slave_keepalive, &tio) != 0) {
        hang_up();
        return false;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(m_slave_keepalive, TCSANOW, &tio);
    m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SimModule::on_readable);
    return true;
}

void SimModule::hang_up() {
    m_pace_timer.stop();
    m_notifier.reset();
    const bool was_running = m_master >= 0;
    if (m_slave_keepalive >= 0) ::close(m_slave_keepalive);
    if (m_master >= 0) ::close(m_master);
    m_slave_keepalive = -1;
    m_master = -1;
    m_link_dir.reset();  // the device vanishes: its link goes with it
    m_out.clear();
    m_in.clear();
    m_due.clear();
    m_expect = 0;
    m_sink = nullptr;
    if (was_running) emit hungUp();
}

void SimModule::on_readable() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, int(n));
            m_in.append(buffer, int(n));
            continue;
        }
        break;  // EAGAIN (drained) or EIO (no reader: ignored, the keep-alive prevents it)
    }
    parse();
}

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
        if (m_in.size() - start < 4) {
            m_in.remove(0, start);
            return;
        }
        const SimRequest request{quint8(m_in[start + 1]), quint8(m_in[start + 2]), quint8(m_in[start + 3])};
        m_in.remove(0, start + 4);
        requests.append(request);
        emit requestReceived(request);
        if (!silent) dispatch(request);
    }
}

void SimModule::dispatch(const SimRequest& request) {
    if (bootloader.active || bootloader.restarting) return;  // the bootloader takes raw data only
    if (bootloader.waiting && request.code != 0x10) return;  // no firmware runs to answer it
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
    send(QByteArray(1, char(0x01)) + module_name + ' ' + firmware_version);
}

void SimModule::send(const QByteArray& bytes) {
    if (m_master < 0) return;
    m_out.append(bytes);
    if (!m_pace_timer.isActive()) {
        flush_some();
        if (!m_out.isEmpty() && m_master >= 0) m_pace_timer.start();
    }
}

void SimModule::flush_some() {
    if (m_master < 0 || m_out.isEmpty()) {
        m_pace_timer.stop();
        return;
    }
    int chunk = paced ? kBytesPerInterval : int(m_out.size());
    if (hang_up_after_bytes >= 0) chunk = qMin(chunk, hang_up_after_bytes - m_sent);
    if (chunk > 0) {
        const ssize_t n = ::write(m_master, m_out.constData(), size_t(qMin<qsizetype>(chunk, m_out.size())));
        if (n > 0) {
            m_out.remove(0, n);
            m_sent += int(n);
            emit sent(qsizetype(n));
        } else if (n < 0 && errno != EAGAIN) {
            m_out.clear();
        }
    }
    if (hang_up_after_bytes >= 0 && m_sent >= hang_up_after_bytes) {
        hang_up();
        return;
    }
    if (m_out.isEmpty()) m_pace_timer.stop();
}
