/*
 * Carries a signal out of its handler into the Qt event loop through a socket pair. on_signal()
 * writes the number as one byte to g_pipe[0]; the notifier on g_pipe[1] then runs relay(), which
 * makes the callback in normal context.
 */
#include "app/termination.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <csignal>

namespace {
// The handler only writes the signal number into the pipe: nothing else is safe there.
int g_pipe[2] = {-1, -1};
constexpr std::array<int, 3> kSignals = {SIGTERM, SIGINT, SIGHUP};

void on_signal(int signal) {
    const unsigned char number = static_cast<unsigned char>(signal);
    const ssize_t written = ::write(g_pipe[0], &number, 1);
    (void)written;  // a full pipe already holds a request
}
}  // namespace

TerminationRelay::TerminationRelay(std::function<void(int)> on_request, QObject* parent)
    : QObject(parent), m_on_request(std::move(on_request)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
    // With both ends non-blocking, a full pair cannot stall the handler, and the loop in relay()
    // ends once the pair is drained.
    for (const int end : g_pipe) ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationRelay::relay);
    // Handlers go in last, when the pair and its notifier are ready to take a byte.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) sigaction(signal, &action, nullptr);
}

TerminationRelay::~TerminationRelay() {
    // Default actions return before the ends close, so later signals do not reach on_signal().
    for (const int signal : kSignals) std::signal(signal, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int& end : g_pipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

void TerminationRelay::relay() {
    unsigned char number = 0;
    while (::read(g_pipe[1], &number, 1) == 1) {
        if (m_on_request) m_on_request(int(number));
    }
}
