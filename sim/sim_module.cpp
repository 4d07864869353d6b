#include "sim/sim_module.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <cerrno>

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
    if (bootloader.active) return;  // the bootloader takes raw data only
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
