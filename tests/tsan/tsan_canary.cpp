// Built in the ThreadSanitizer tree only. An exchange on the link thread hands a value to the
// window's side correctly (written before the status text is sent) and races on another (written
// after it, while the window's slot writes it too). The sanitizer must report the race and only
// it: a suppression or annotation that hid races in our slots, or one that missed a hand-off of
// the link, fails this program's test.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <memory>

#include "link/module_link.h"
#include "link/port_double.h"

namespace {
constexpr int kRounds = 3;         // the race is planted this often (the sanitizer reports it once)
alignas(64) int handed_value = 0;  // link thread before the hand-off, then the window's slot
alignas(64) int racing_value = 0;  // link thread after the hand-off and the window's slot at once
// Who has written in which round, told without ordering anything (relaxed atomics): the link
// thread writes after handing the status text over, the slot waits for that write and writes too,
// so the two writes follow each other in time but not in the sanitizer's order of events.
alignas(64) std::atomic<int> link_wrote{0};
alignas(64) std::atomic<int> slot_wrote{0};

__attribute__((noinline)) int read_handed_value() {
    return handed_value;
}

__attribute__((noinline)) void write_racing_value(int value) {
    racing_value = value;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seen = -1;
    {
        ModuleLink link([] { return std::make_unique<PortDouble>(); }, QStringLiteral("V1.01a"));
        QObject::connect(&link, &ModuleLink::statusChanged, &app, [&](const QString& text) {
            if (!text.startsWith(QLatin1String("handed over"))) return;
            seen = read_handed_value();
            const int round = slot_wrote.load(std::memory_order_relaxed) + 1;
            while (link_wrote.load(std::memory_order_relaxed) < round) QThread::yieldCurrentThread();
            write_racing_value(2);
            slot_wrote.store(round, std::memory_order_relaxed);
        });
        QObject::connect(&link, &ModuleLink::exchangeFinished, &app, [] { QCoreApplication::quit(); });
        link.start(Exchange::Other, [](ModuleLink::Context& context) {
            handed_value = 1;
            for (int round = 1; round <= kRounds; ++round) {
                context.host.set_status(QStringLiteral("handed over %1").arg(round));
                racing_value = 1;
                link_wrote.store(round, std::memory_order_relaxed);
                while (slot_wrote.load(std::memory_order_relaxed) < round) QThread::yieldCurrentThread();
            }
        });
        app.exec();
    }
    // Both values are read, so that neither write is optimised away.
    return seen == 1 && racing_value != 0 ? 0 : 1;
}
