// Live diagnostics and a firmware update through the whole window, as a user runs them: qokest-sim
// as a separate process (paced at 115200 baud, the demo module's values, or with `--changing` every
// displayed value changing on every poll), the real main window on the display given (Xvfb) or
// offscreen, diagnostics on the diagnostics page. Prints, per run and as the median of the runs:
// good polls per second, the sim's own ceiling (good polls per second of a bare client polling on
// Timer1's schedule, before the window starts), the CPU of this process (the window and its link
// thread: utime + stime) in percent of one core, how long key presses posted to the window wait
// in its event queue (the queue X11 input goes through) during diagnostics and during an update,
// and the machine's load average when each run ended. `--load` adds one busy process per core.
//
// Each run also measures a reference in the same way for as long: a bare page of the same widgets
// (frames, labels, value boxes, indicators, servo bars, data box) in plain Qt, fed by a bare client
// that polls the same sim on Timer1's schedule on a thread of its own and shows the newest frame at
// most every 50 ms, as the program does. The runs alternate which of the two comes first; the bench
// prints the CPU ratio program / reference of each run and their median, which moves far less with
// the machine than either figure alone. Never fails on a time.
//
// `--phases` says on stderr when each measured phase begins and ends (to line up a profiler).
//
//   bench_window [--seconds S] [--runs N] [--load] [--changing] [--phases]
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "diagnostics/values/diagnostic_frame.h"
#include "link/serial_link.h"
#include "platform/ini_file.h"
#include "platform/serial_port.h"
#include "tests/app/window_controls.h"

namespace {
bool g_phases = false;  // --phases: say on stderr when each measured phase begins and ends

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

// The part of it spent in the system (system calls, wake-ups, the X connection).
double system_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_stime.tv_sec) + double(usage.ru_stime.tv_usec) / 1e6;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void phase(const char* what) {
    if (g_phases) QTextStream(stderr) << "phase: " << what << Qt::endl;
}

// Serves the window's events for `ms` while sleeping in between (the bench must not spend CPU of its
// own: it measures this process).
void serve_for(qint64 ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The first three fields of /proc/loadavg (1, 5 and 15 minutes).
QString load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? QString::fromLatin1(fields[0] + ' ' + fields[1] + ' ' + fields[2])
                              : QStringLiteral("?");
}

// Good polls per second that the sim answers a bare client polling on Timer1's schedule (the next
// poll at the later of its 25 ms slot and the end of the previous one), blocking on this thread:
// what no window can beat.
double sim_ceiling(const QString& ini, double seconds) {
    TestHost host;
    QtSerialPort port;
    SerialLink link(port, host);
    port.set_settings_file(ini);
    port.setCommPort(1);
    port.setPortOpen(true);
    if (!port.PortOpen()) {
        out() << "sim ceiling: cannot open " << port.device_for_port(1) << Qt::endl;
        return 0.0;
    }
    constexpr qint64 kSlotNs = 25'000'000;
    const qint64 start = port.now_ns();
    const qint64 end = start + qint64(seconds * 1e9);
    qint64 slot = start;
    quint64 good = 0;
    while (port.now_ns() < end) {
        port.pause_until(slot);
        link.discard_input();
        link.command_send(DiagnosticFrame::kPollCode, 0, 0);
        const QByteArray reply = link.rs232_in(DiagnosticFrame::kBytes, 1.0);
        if (reply.size() >= DiagnosticFrame::kBytes && reply_echoes(link.last_command, reply)) ++good;
        slot = qMax(slot + kSlotNs, port.now_ns());
    }
    const double elapsed = double(port.now_ns() - start) / 1e9;
    port.setPortOpen(false);
    return double(good) / elapsed;
}

template <typename T>
T median(std::vector<T> values) {
    if (values.empty()) return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

// Posts a key press to the window every 20 ms and records how long each waited before the window's
// event filters saw it. Shift does nothing in the window, so the probe changes nothing it measures.
class KeyProbe : public QObject {
public:
    explicit KeyProbe(QWidget& target) : m_target(target) {
        target.installEventFilter(this);
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_posted.start();
            m_waiting = true;
            QCoreApplication::postEvent(&m_target,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier));
        });
    }
    void start() {
        latencies_ms.clear();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    std::vector<double> latencies_ms;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_target && event->type() == QEvent::KeyPress && m_waiting &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift) {
            m_waiting = false;
            latencies_ms.push_back(double(m_posted.nsecsElapsed()) / 1e6);
        }
        return false;
    }

private:
    QWidget& m_target;
    QTimer m_timer;
    QElapsedTimer m_posted;
    bool m_waiting = false;
};

// ---- The reference: the page's widgets without the program -------------------------------------

// A servo bar as a plain widget: white, the bar, the value centred on it.
class BareBar : public QWidget {
public:
    using QWidget::QWidget;
    void set(int fill, const QString& text) {
        if (fill == m_fill && text == m_text) return;
        m_fill = fill;
        m_text = text;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.fillRect(QRect(0, 0, width() * m_fill / 100, height()), QColor(176, 176, 255));
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    int m_fill = -1;
    QString m_text;
};

// An indicator as a plain widget: a filled circle, green with a dark ring or grey.
class BareLamp : public QWidget {
public:
    using QWidget::QWidget;
    void set(bool on) {
        if (on == m_on) return;
        m_on = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal ring = m_on ? 2.0 : 1.0;
        painter.setPen(QPen(m_on ? QColor(0, 64, 0) : QColor(128, 128, 128), ring));
        painter.setBrush(m_on ? QColor(0, 255, 0) : QColor(192, 192, 192));
        const qreal d = qMin(width(), height()) - ring;
        painter.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
    }

private:
    bool m_on = false;
};

// The diagnostics page's widgets at the page's places in a window of its own, set the plain way:
// a text or colour only when it changed.
class BarePage : public QWidget {
public:
    BarePage() {
        setWindowTitle(QStringLiteral("reference"));
        resize(776, 465);
        auto* page = new QGroupBox(QStringLiteral("Diagnostics"), this);
        page->setGeometry(8, 8, 760, 449);
        auto* servo = frame(page, "Servo outputs", 8, 16, 249, 89);
        for (int i = 0; i < 4; ++i) {
            label(servo, QStringLiteral("Servo %1:").arg(i + 1), 8, row(i), 48);
            m_bars[size_t(i)] = new BareBar(servo);
            m_bars[size_t(i)]->setGeometry(56, row(i), 73, 17);
            QFont font = m_bars[size_t(i)]->font();
            font.setPixelSize(10);
            m_bars[size_t(i)]->setFont(font);
        }
        auto* motor = frame(page, "Motor", 8, 112, 249, 89);
        const char* motor_labels[] = {"Speed:", "PWM:", "Brake PWM:", "Current:"};
        for (int i = 0; i < 4; ++i) {
            label(motor, QString::fromLatin1(motor_labels[i]), 8, row(i), 104);
            m_boxes[size_t(i)] = box(motor, i);
        }
        auto* various = frame(page, "Miscellaneous", 8, 208, 249, 105);
        const char* various_labels[] = {"Firmware:", "Error code:", "Output current:", "Road-Train ID:"};
        for (int i = 0; i < 4; ++i) {
            label(various, QString::fromLatin1(various_labels[i]), 8, row(i), 104);
            m_boxes[size_t(4 + i)] = box(various, i);
        }
        auto* outputs = frame(page, "Outputs", 264, 16, 241, 185);
        for (int n = 1; n <= 16; ++n) {
            const bool left = n <= 8;
            label(outputs, QStringLiteral("Output %1:").arg(n), left ? 8 : 136, row((n - 1) % 8),
                  left ? 64 : 72);
            m_lamps[size_t(n - 1)] = lamp(outputs, left ? 72 : 208, (n - 1) % 8);
        }
        (new QCheckBox(QStringLiteral("Test"), outputs))->setGeometry(8, 160, 97, 17);
        auto* inputs = frame(page, "Inputs", 264, 208, 241, 105);
        const char* input_labels[] = {"Motor up:", "Motor down:", "IR / Sensor:"};
        for (int i = 0; i < 3; ++i) {
            label(inputs, QString::fromLatin1(input_labels[i]), 8, row(i), 190);
            m_lamps[size_t(16 + i)] = lamp(inputs, 208, i);
        }
        auto* data = frame(page, "Data", 512, 208, 241, 105);
        m_data = new QPlainTextEdit(data);
        m_data->setGeometry(8, 16, 225, 65);
        m_data->setReadOnly(true);
        m_data->setLineWrapMode(QPlainTextEdit::NoWrap);
        QFont data_font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        data_font.setPixelSize(9);
        m_data->setFont(data_font);
        m_data->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_data->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* record = frame(page, "Diagnostics recording", 512, 16, 241, 185);
        (new QPushButton(QStringLiteral("Start recording"), record))->setGeometry(48, 24, 145, 25);
        (new QPushButton(QStringLiteral("Play recording"), record))->setGeometry(48, 56, 145, 25);
        auto* slider = new QSlider(Qt::Horizontal, record);
        slider->setGeometry(8, 88, 225, 25);
        slider->setEnabled(false);
        label(record, QStringLiteral("000.0 s"), 96, 112, 49);
        (new QPushButton(QStringLiteral("Stop diagnostics"), page))->setGeometry(312, 328, 145, 25);
        (new QPushButton(QStringLiteral("Charts"), page))->setGeometry(465, 328, 97, 25);
    }

    void show_frame(const QByteArray& f) {
        const auto byte = [&f](int offset) { return quint8(f.at(offset)); };
        for (int i = 0; i < 4; ++i) {
            const int v = byte(DiagnosticFrame::kServo + i);
            m_bars[size_t(i)]->set(std::clamp(v - 100, 0, 100),
                                   QString::number(v / 100.0, 'f', 3) + QStringLiteral(" ms"));
        }
        const int speed = byte(DiagnosticFrame::kSpeed);
        set_text(0, speed < 128 ? QString::number(speed) : QLatin1Char('-') + QString::number(256 - speed));
        set_text(1, QString::number(qint8(byte(DiagnosticFrame::kPwm))) + QStringLiteral(" %"));
        set_text(2, QString::number(byte(DiagnosticFrame::kBrakePwm)) + QStringLiteral(" %"));
        set_text(
            3, QString::number(byte(DiagnosticFrame::kMotorCurrent) * 0.125, 'f', 2) + QStringLiteral(" A"));
        set_text(4, QString(QChar(byte(DiagnosticFrame::kFirmware))) + QLatin1Char('.') +
                        QString::fromLatin1(f.mid(DiagnosticFrame::kFirmware + 1, 3)));
        set_text(5, QString::number(byte(DiagnosticFrame::kErrorCode)));
        set_text(
            6, QString::number(byte(DiagnosticFrame::kOutputCurrent) * 0.073, 'f', 2) + QStringLiteral(" A"));
        set_text(7, QString::number(byte(DiagnosticFrame::kRoadTrainId)));
        for (int n = 0; n < 16; ++n) m_lamps[size_t(n)]->set(byte(DiagnosticFrame::kOutputs + n) != 0);
        for (int i = 0; i < 3; ++i) m_lamps[size_t(16 + i)]->set((byte(DiagnosticFrame::kInputs) >> i) & 1);
        QString data;
        for (int i = 0; i < 30; ++i) {
            data += QString::number(byte(DiagnosticFrame::kData + i)).rightJustified(3, QLatin1Char('0')) +
                    QLatin1Char(' ');
            if (i == 9 || i == 19) data += QLatin1Char('\n');
        }
        if (data != m_data_text) {
            m_data_text = data;
            m_data->setPlainText(data);
        }
    }

private:
    static int row(int r) { return 16 + r * 16; }
    static QGroupBox* frame(QWidget* parent, const char* caption, int x, int y, int w, int h) {
        auto* box = new QGroupBox(QString::fromLatin1(caption), parent);
        box->setGeometry(x, y, w, h);
        return box;
    }
    static void label(QWidget* parent, const QString& caption, int x, int y, int w) {
        (new QLabel(caption, parent))->setGeometry(x, y, w, 17);
    }
    static QLineEdit* box(QWidget* parent, int r) {
        auto* edit = new QLineEdit(parent);
        edit->setGeometry(112, row(r), 49, 19);
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit->setReadOnly(true);
        return edit;
    }
    static BareLamp* lamp(QWidget* parent, int x, int r) {
        auto* shape = new BareLamp(parent);
        shape->setGeometry(x, row(r) + 2, 17, 13);
        return shape;
    }
    void set_text(int n, const QString& text) {
        if (m_boxes[size_t(n)]->text() != text) m_boxes[size_t(n)]->setText(text);
    }

    std::array<BareBar*, 4> m_bars{};
    std::array<QLineEdit*, 8> m_boxes{};
    std::array<BareLamp*, 19> m_lamps{};
    QPlainTextEdit* m_data = nullptr;
    QString m_data_text;
};

// Polls the module on Timer1's schedule on a thread of its own with plain system calls and keeps
// the newest good frame for the page.
class BareClient {
public:
    ~BareClient() { stop(); }

    bool start(const QString& device) {
        m_fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return false;
        termios raw{};
        tcgetattr(m_fd, &raw);
        cfmakeraw(&raw);
        cfsetspeed(&raw, B115200);
        tcsetattr(m_fd, TCSANOW, &raw);
        m_stop = false;
        m_thread = std::thread([this] { poll_loop(); });
        return true;
    }

    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // The newest good frame when one came since the last call.
    bool take(QByteArray& frame) {
        QMutexLocker lock(&m_mutex);
        if (!m_unseen) return false;
        frame = m_newest;
        m_unseen = false;
        return true;
    }

    std::atomic<quint64> good{0};

private:
    void poll_loop() {
        using namespace std::chrono;
        auto slot = steady_clock::now() + milliseconds(25);
        char reply[DiagnosticFrame::kBytes];
        while (!m_stop) {
            std::this_thread::sleep_until(slot);
            tcflush(m_fd, TCIFLUSH);
            const char request[] = {0x00, char(0xAA), char(DiagnosticFrame::kPollCode), 0, 100};
            if (::write(m_fd, request, sizeof request) != qsizetype(sizeof request)) break;
            int got = 0;
            const auto deadline = steady_clock::now() + seconds(1);
            while (got < DiagnosticFrame::kBytes && !m_stop) {
                const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
                if (left <= 0) break;
                pollfd fd{m_fd, POLLIN, 0};
                if (::poll(&fd, 1, int(left)) <= 0) continue;
                const ssize_t n = ::read(m_fd, reply + got, size_t(DiagnosticFrame::kBytes - got));
                if (n > 0) got += int(n);
            }
            if (got == DiagnosticFrame::kBytes && quint8(reply[0]) == DiagnosticFrame::kPollCode) {
                ++good;
                QMutexLocker lock(&m_mutex);
                m_newest = QByteArray(reply, got);
                m_unseen = true;
            }
            slot = std::max(slot + milliseconds(25), steady_clock::now());
        }
    }

    int m_fd = -1;
    std::atomic_bool m_stop{false};
    std::thread m_thread;
    QMutex m_mutex;
    QByteArray m_newest;
    bool m_unseen = false;
};

struct RunFigures {
    double ceiling = 0;
    double polls_per_second = 0;
    double cpu_percent = 0;
    double key_p50_ms = 0;
    double key_p99_ms = 0;
    double key_max_ms = 0;
    double update_seconds = 0;
    double update_key_p99_ms = 0;
    bool update_succeeded = false;
    double reference_polls_per_second = 0;
    double reference_cpu_percent = 0;
    double system_percent = 0;  // of cpu_percent
    double reference_system_percent = 0;
    double idle_cpu_percent = 0;  // diagnostics stopped, the diagnostics page shown
    double ratio() const { return reference_cpu_percent > 0 ? cpu_percent / reference_cpu_percent : 0.0; }
};

class Bench {
public:
    bool set_up(bool changing) {
        if (!m_dir.isValid()) return false;
        const QString lang = QStringLiteral(QUILLON_PROGRAM_DIR "/English.lang");
        if (!QFile::copy(lang, m_dir.filePath(QStringLiteral("English.lang")))) {
            out() << "no English.lang in " << QUILLON_PROGRAM_DIR << Qt::endl;
            return false;
        }
        const QString ini = m_dir.filePath(QStringLiteral("quillon.ini"));
        ini_write(ini, QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), QStringLiteral("English"));
        ini_write(ini, QStringLiteral("UPDATES"), QStringLiteral("MODE"), QStringLiteral("1"));
        ini_write(ini, QStringLiteral("MAKER"), QStringLiteral("HOST"), QStringLiteral("127.0.0.1:1"));
        ini_write(ini, QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("1"));
        m_sim.setProgram(QStringLiteral(QUILLON_PROGRAM_DIR "/qokest-sim"));
        QStringList sim_args{QStringLiteral("--demo"),
                             QStringLiteral("--link"),
                             m_dir.filePath(QStringLiteral("sim-port")),
                             QStringLiteral("--ini"),
                             ini,
                             QStringLiteral("--port"),
                             QStringLiteral("1")};
        if (changing) sim_args << QStringLiteral("--changing");
        m_sim.setArguments(sim_args);
        m_sim.start();
        if (!m_sim.waitForReadyRead(10000)) {
            out() << "qokest-sim did not start" << Qt::endl;
            return false;
        }
        m_ceiling = sim_ceiling(ini, 5.0);
        m_window = std::make_unique<frm_main>(m_dir.path());
        m_window->set_dialogs(&m_dialogs);
        m_window->start_up();
        m_probe = std::make_unique<KeyProbe>(*m_window);
        return true;
    }

    ~Bench() {
        if (m_window) {
            if (m_window->diagnostics().diagnostics_running()) m_window->diagnostics().diagnose_start_stop();
            QElapsedTimer clock;
            clock.start();
            while (m_window->link().busy() && clock.elapsed() < 10000) serve_for(20);
            m_window.reset();
        }
        m_sim.terminate();
        m_sim.waitForFinished(3000);
    }

    RunFigures run(int seconds, bool reference_first) {
        RunFigures figures;
        figures.ceiling = m_ceiling;
        m_window->set_active_page(1);
        if (reference_first) reference(seconds, figures);
        program(seconds, figures);
        if (!reference_first) reference(seconds, figures);
        idle(std::min(seconds, 10), figures);
        update(figures);
        return figures;
    }

private:
    // Live diagnostics in the window.
    void program(int seconds, RunFigures& figures) {
        frm_main& window = *m_window;
        window.diagnostics().diagnose_start_stop();
        // The start (identification, the first settle) is not part of the steady state.
        QElapsedTimer wait;
        wait.start();
        while (!window.diagnostics().diagnostics_running() && wait.elapsed() < 10000) serve_for(10);
        serve_for(1000);
        const quint64 polls_before = window.diagnostics().run().good_polls();
        const double cpu_before = cpu_seconds();
        const double system_before = system_seconds();
        QElapsedTimer clock;
        clock.start();
        m_probe->start();
        phase("program begins");
        serve_for(qint64(seconds) * 1000);
        phase("program ends");
        m_probe->stop();
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        figures.polls_per_second = double(window.diagnostics().run().good_polls() - polls_before) / wall;
        figures.cpu_percent = 100.0 * (cpu_seconds() - cpu_before) / wall;
        figures.system_percent = 100.0 * (system_seconds() - system_before) / wall;
        figures.key_p50_ms = percentile(m_probe->latencies_ms, 0.50);
        figures.key_p99_ms = percentile(m_probe->latencies_ms, 0.99);
        figures.key_max_ms = m_probe->latencies_ms.empty() ? 0.0
                                                           : *std::max_element(m_probe->latencies_ms.begin(),
                                                                               m_probe->latencies_ms.end());
        window.diagnostics().diagnose_start_stop();
        while (window.link().busy()) serve_for(10);
    }

    // The bare page fed by the bare client, for as long; the window waits meanwhile.
    void reference(int seconds, RunFigures& figures) {
        BareClient client;
        if (!client.start(m_dir.filePath(QStringLiteral("sim-port")))) {
            out() << "reference: cannot open the sim's port" << Qt::endl;
            return;
        }
        m_bare.show();
        QTimer redraw;
        redraw.setInterval(50);
        QByteArray frame;
        QObject::connect(&redraw, &QTimer::timeout, &m_bare, [&] {
            if (client.take(frame)) m_bare.show_frame(frame);
        });
        redraw.start();
        serve_for(1000);
        const quint64 polls_before = client.good.load();
        const double cpu_before = cpu_seconds();
        const double system_before = system_seconds();
        QElapsedTimer clock;
        clock.start();
        phase("reference begins");
        serve_for(qint64(seconds) * 1000);
        phase("reference ends");
        const double wall = double(clock.nsecsElapsed()) / 1e9;
        figures.reference_cpu_percent = 100.0 * (cpu_seconds() - cpu_before) / wall;
        figures.reference_system_percent = 100.0 * (system_seconds() - system_before) / wall;
        figures.reference_polls_per_second = double(client.good.load() - polls_before) / wall;
        redraw.stop();
        client.stop();
        m_bare.hide();
        serve_for(200);
    }

    // The window waiting with diagnostics stopped on the diagnostics page (the port list shown).
    void idle(int seconds, RunFigures& figures) {
        serve_for(1000);
        const double cpu_before = cpu_seconds();
        QElapsedTimer clock;
        clock.start();
        phase("idle begins");
        serve_for(qint64(seconds) * 1000);
        phase("idle ends");
        figures.idle_cpu_percent =
            100.0 * (cpu_seconds() - cpu_before) / (double(clock.nsecsElapsed()) / 1e9);
    }

    // A firmware update with keys arriving all the time.
    void update(RunFigures& figures) {
        frm_main& window = *m_window;
        window.set_active_page(2);
        QElapsedTimer update;
        update.start();
        m_probe->start();
        window.firmware().firmware_update(1);
        while (window.link().busy()) serve_for(5);
        m_probe->stop();
        figures.update_seconds = double(update.nsecsElapsed()) / 1e9;
        figures.update_key_p99_ms = percentile(m_probe->latencies_ms, 0.99);
        figures.update_succeeded = window.firmware().last_outcome() == FirmwareTransfer::Outcome::Succeeded;
        window.set_active_page(0);
    }

    QTemporaryDir m_dir;
    BarePage m_bare;
    QProcess m_sim;
    ScriptedDialogs m_dialogs;
    std::unique_ptr<frm_main> m_window;
    std::unique_ptr<KeyProbe> m_probe;
    double m_ceiling = 0;
};

class Load {
public:
    explicit Load(bool on) {
        if (!on) return;
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) m_children.push_back(pid);
        }
    }
    ~Load() {
        for (const pid_t pid : m_children) kill(pid, SIGKILL);
        for (const pid_t pid : m_children) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> m_children;
};
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int seconds = 60;
    int runs = 5;
    bool load = false;
    bool changing = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) seconds = args[++i].toInt();
        if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = args[++i].toInt();
        if (args[i] == QLatin1String("--load")) load = true;
        if (args[i] == QLatin1String("--changing")) changing = true;
        if (args[i] == QLatin1String("--phases")) g_phases = true;
    }
    out() << "window bench: " << runs << " run(s) of " << seconds << " s, platform "
          << QGuiApplication::platformName() << ", " << sysconf(_SC_NPROCESSORS_ONLN) << " cores, "
          << (load ? "one busy process per core" : "no added load") << ", "
          << (changing ? "every displayed value changing on every poll" : "the demo module's values")
          << ", load average " << load_average() << Qt::endl;
    out() << "nominal ceiling: 40 polls/s (Timer1 every 25 ms; a reply is 256 bytes = 22.2 ms at 115200 baud)"
          << Qt::endl;
    out() << "firmware wire time: 53,265 bytes at 115200 baud = 4.62 s" << Qt::endl;
    out() << "targets: program / reference <= " << (changing ? "1.10" : "1.05")
          << " (median of the runs); good polls/s >= " << (load ? "38" : "39")
          << "; waiting with diagnostics stopped < 0.5 % of one core" << Qt::endl;

    Load busy(load);
    std::vector<double> ceiling, polls, cpu, p99, update_s, update_p99, reference_polls, reference_cpu, ratio,
        idle;
    for (int r = 0; r < runs; ++r) {
        Bench bench;
        if (!bench.set_up(changing)) return 1;
        const bool reference_first = r % 2 == 1;
        const RunFigures f = bench.run(seconds, reference_first);
        out() << QStringLiteral(
                     "run %1: %2 good polls/s (sim ceiling %10), CPU %3 % of one core, key wait p50 %4 ms "
                     "p99 %5 ms max %6 ms; update %7 s %9 (keys p99 %8 ms); load average %11")
                     .arg(r + 1)
                     .arg(f.polls_per_second, 0, 'f', 2)
                     .arg(f.cpu_percent, 0, 'f', 2)
                     .arg(f.key_p50_ms, 0, 'f', 2)
                     .arg(f.key_p99_ms, 0, 'f', 2)
                     .arg(f.key_max_ms, 0, 'f', 2)
                     .arg(f.update_seconds, 0, 'f', 2)
                     .arg(f.update_key_p99_ms, 0, 'f', 2)
                     .arg(f.update_succeeded ? QStringLiteral("succeeded") : QStringLiteral("FAILED"))
                     .arg(f.ceiling, 0, 'f', 2)
                     .arg(load_average())
              << Qt::endl;
        out() << QStringLiteral(
                     "run %1: reference (measured %2) %3 good polls/s, CPU %4 % of one core (system %7 %, "
                     "program's system %8 %); program / reference %5; waiting with diagnostics stopped: "
                     "CPU %6 % of one core")
                     .arg(r + 1)
                     .arg(reference_first ? QStringLiteral("first") : QStringLiteral("second"))
                     .arg(f.reference_polls_per_second, 0, 'f', 2)
                     .arg(f.reference_cpu_percent, 0, 'f', 2)
                     .arg(f.ratio(), 0, 'f', 3)
                     .arg(f.idle_cpu_percent, 0, 'f', 3)
                     .arg(f.reference_system_percent, 0, 'f', 2)
                     .arg(f.system_percent, 0, 'f', 2)
              << Qt::endl;
        reference_polls.push_back(f.reference_polls_per_second);
        reference_cpu.push_back(f.reference_cpu_percent);
        ratio.push_back(f.ratio());
        idle.push_back(f.idle_cpu_percent);
        ceiling.push_back(f.ceiling);
        polls.push_back(f.polls_per_second);
        cpu.push_back(f.cpu_percent);
        p99.push_back(f.key_p99_ms);
        update_s.push_back(f.update_seconds);
        update_p99.push_back(f.update_key_p99_ms);
    }
    out() << QStringLiteral(
                 "median: %1 good polls/s (sim ceiling %6), CPU %2 % of one core, key wait p99 %3 ms; "
                 "update %4 s (keys p99 %5 ms)")
                 .arg(median(polls), 0, 'f', 2)
                 .arg(median(cpu), 0, 'f', 2)
                 .arg(median(p99), 0, 'f', 2)
                 .arg(median(update_s), 0, 'f', 2)
                 .arg(median(update_p99), 0, 'f', 2)
                 .arg(median(ceiling), 0, 'f', 2)
          << Qt::endl;
    out() << QStringLiteral(
                 "median: reference %1 good polls/s, CPU %2 % of one core; program / reference %3 "
                 "(target <= %4); waiting with diagnostics stopped %5 % of one core; load average %6")
                 .arg(median(reference_polls), 0, 'f', 2)
                 .arg(median(reference_cpu), 0, 'f', 2)
                 .arg(median(ratio), 0, 'f', 3)
                 .arg(changing ? QStringLiteral("1.10") : QStringLiteral("1.05"))
                 .arg(median(idle), 0, 'f', 3)
                 .arg(load_average())
          << Qt::endl;
    return 0;
}
