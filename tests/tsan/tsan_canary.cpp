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
int handed_value = 0;  // link thread before the hand-off, then the window's slot
int racing_value = 0;  // link thread after the hand-off and the window's slot at the same time
// Tells the link thread that the slot ran, without ordering anything (a relaxed atomic), so that
// its write comes after the slot's in time but not in the sanitizer's order of events.
std::atomic_bool slot_ran{false};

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
            if (text != QLatin1String("handed over")) return;
            seen = read_handed_value();
            write_racing_value(2);
            slot_ran.store(true, std::memory_order_relaxed);
        });
        QObject::connect(&link, &ModuleLink::exchangeFinished, &app, [] { QCoreApplication::quit(); });
        link.start(Exchange::Other, [](ModuleLink::Context& context) {
            handed_value = 1;
            context.host.set_status(QStringLiteral("handed over"));
            while (!slot_ran.load(std::memory_order_relaxed)) QThread::yieldCurrentThread();
            racing_value = 1;
        });
        app.exec();
    }
    // Both values are read, so that neither write is optimised away.
    return seen == 1 && racing_value != 0 ? 0 : 1;
}
