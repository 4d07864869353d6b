#include "cli/cli_interrupts.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "cli/cli_session.h"

namespace {
int g_fds[2] = {-1, -1};
// Read by the handler: a guard is held (with the line it prints), and interrupts arrived outside one.
std::atomic<int> g_refusing{0};
std::atomic<int> g_unguarded{0};
std::atomic<const char*> g_refusal_line{nullptr};
// A deferring guard is held, and the first interrupt it refused (0: none yet).
std::atomic<int> g_deferring{0};
std::atomic<int> g_deferred{0};
// Set by the handler: the signal that asked to cancel, and the flag the port's waits watch (they
// block without an event loop, so the cancel must reach them from here).
std::atomic<int> g_signal{0};
std::atomic_bool g_cancel{false};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic_bool::is_always_lock_free);
static_assert(std::atomic<const char*>::is_always_lock_free);

void on_signal(int number) {
    const int saved_errno = errno;
    if (g_refusing.load() > 0) {
        // Refused: the work goes on, and this one does not count as the first of two either. A
        // deferring guard remembers it: the command stops once the guarded work is done.
        g_unguarded = 0;
        if (g_deferring.load() > 0) {
            int none = 0;
            g_deferred.compare_exchange_strong(none, number);
        }
        if (const char* line = g_refusal_line.load()) {
            size_t length = 0;
            while (line[length] != '\0') ++length;
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, length);
        }
        errno = saved_errno;
        return;
    }
    if (g_unguarded.fetch_add(1) >= 1) {
        // The first one asked to cancel and the command is still ending: the user insists.
        static const char kText[] = "quillon-cli: interrupted again, ended at once\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kText, sizeof kText - 1);
        ::_exit(cli_exit::kCommunication);
    }
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
    g_cancel = true;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
    errno = saved_errno;
}

void install(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}
}  // namespace

CliInterrupts::CliInterrupts(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) return;
    m_notifier = std::make_unique<QSocketNotifier>(g_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &CliInterrupts::read_signals);
    g_refusing = 0;
    g_unguarded = 0;
    g_signal = 0;
    g_cancel = false;
    g_refusal_line = nullptr;
    g_deferring = 0;
    g_deferred = 0;
    install(on_signal);
}

CliInterrupts::~CliInterrupts() {
    install(SIG_DFL);
    m_notifier.reset();
    for (int& fd : g_fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

bool CliInterrupts::cancelled() const {
    return g_signal.load() != 0;
}

const std::atomic_bool* CliInterrupts::cancel_flag() {
    return &g_cancel;
}

QString CliInterrupts::cause() const {
    const int signal = g_signal.load();
    if (signal == SIGINT) return QStringLiteral("Ctrl-C (SIGINT)");
    if (signal == SIGTERM) return QStringLiteral("SIGTERM");
    return QStringLiteral("signal %1").arg(signal);
}

void CliInterrupts::read_signals() {
    char bytes[16];
    const ssize_t n = ::read(g_fds[1], bytes, sizeof bytes);
    QTextStream err(stderr);
    for (ssize_t i = 0; i < n; ++i) {
        // Refused ones never come here: the handler has told them already.
        if (m_signal != 0) continue;
        m_signal = bytes[i];
        emit cancelRequested();
        // Ends every running wait now and every later one at once: nothing more is awaited from
        // the module, and each procedure closes what it opened on its way out.
        QCoreApplication::exit(cli_exit::kCommunication);
    }
}

CliInterrupts::Guard::Guard(CliInterrupts* interrupts, const QString& text, Refused refused)
    : m_interrupts(interrupts), m_defer(refused == Refused::Deferred) {
    if (!m_interrupts) return;
    m_line = QByteArrayLiteral("quillon-cli: ") + text.toLocal8Bit() + '\n';
    m_previous_line = g_refusal_line.exchange(m_line.constData());
    if (m_defer) ++g_deferring;
    ++g_refusing;
}

CliInterrupts::Guard::~Guard() {
    if (!m_interrupts) return;
    --g_refusing;
    g_refusal_line = m_previous_line;
    if (!m_defer) return;
    if (--g_deferring > 0) return;
    // The guarded work is done: an interrupt it held back now cancels what follows.
    const int number = g_deferred.exchange(0);
    if (number == 0) return;
    int none = 0;
    g_signal.compare_exchange_strong(none, number);
    g_cancel = true;
    g_unguarded = 1;
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}
