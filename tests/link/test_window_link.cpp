// The main window's connection: with the port list on its search entry, rs232_port_open finds the
// simulated module, opens its port and names it in the status line.
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <atomic>

#include "tests/app/app_fixture.h"

namespace {
// Every status text the link thread sends to the window, in order.
struct StatusLog {
    QStringList seen;
    QMetaObject::Connection connection;
    explicit StatusLog(frm_main& window) {
        connection = QObject::connect(&window.link(), &ModuleLink::statusChanged,
                                      [this](const QString& text) { seen << text; });
    }
    ~StatusLog() { QObject::disconnect(connection); }
};

bool idle(const frm_main& window) {
    return QTest::qWaitFor([&window] { return !window.link().busy(); }, 30000);
}
}  // namespace

class TestWindowLink : public QObject {
    Q_OBJECT
private slots:
    void search_open_and_name_the_module() {
        ProgramFolder folder;
        SimModule module;
        SimModule empty;
        empty.silent = true;
        QVERIFY(module.start());
        QVERIFY(empty.start());
        folder.attach(5, module);
        folder.attach(6, empty);
        StartedWindow window(folder, QStringLiteral("English"), 0);
        QCOMPARE(control<QComboBox>(*window, "cmb_port")->currentIndex(), 0);
        QCOMPARE(window->link().port_number(), quint8(0));

        StatusLog log(*window.window);
        std::atomic_int opened{-1};
        std::atomic_int comm_port{-1};
        std::atomic_bool open_while_connected{false};
        QVERIFY(window->exchanges().start(Exchange::Other, [&](ModuleLink::Context& context) {
            const bool ok = context.connection.rs232_port_open();
            comm_port = context.port.CommPort();
            open_while_connected = context.port.PortOpen() && window->link().port_open();
            opened = ok ? 1 : 0;
            if (ok) context.link.rs232_port_close();
        }));
        QVERIFY(idle(*window.window));
        const QStringList& seen = log.seen;
        QCOMPARE(int(opened), 1);
        QVERIFY(open_while_connected);
        QCOMPARE(int(comm_port), 5);
        QVERIFY(!window->link().port_open());  // closed again at the exchange's end
        QCOMPARE(window->link().port_number(), quint8(5));
        QVERIFY(!window->link().link_failed());
        const QString named = window->text(95) + QStringLiteral(" Qo-Ta-Kest (V1.01a)") + window->text(96) +
                              QStringLiteral("5") + window->text(97);
        QVERIFY2(seen.contains(window->text(94) + QStringLiteral(" (Port 6)")), qPrintable(seen.join(" | ")));
        QVERIFY2(seen.contains(named), qPrintable(seen.join(" | ")));
        QCOMPARE(control<QLabel>(*window, "lab_status")->text(), QString());
        QVERIFY(!window->controls_locked());
        // The found port is for this run only: the list shows it as found, the settings file keeps
        // the search entry.
        QCOMPARE(control<QComboBox>(*window, "cmb_port")->currentIndex(), 5);
        QVERIFY(control<QComboBox>(*window, "cmb_port")->currentText().endsWith(QStringLiteral("(found)")));
        QCOMPARE(folder.setting(QStringLiteral("RS232"), QStringLiteral("PORT")), QStringLiteral("0"));
        QCOMPARE(empty.requests.size(), 1);
        QCOMPARE(module.requests.size(), 2);
    }

    // A chosen port whose device is missing: message 107 titled 108, back to searching next time.
    void chosen_port_missing() {
        ProgramFolder folder;
        StartedWindow window(folder, QStringLiteral("English"), 3);
        QCOMPARE(window->link().port_number(), quint8(3));
        QVERIFY(window->exchanges().rs232_port_open());  // started on the link thread
        QVERIFY(idle(*window.window));
        QCOMPARE(window.dialogs.messages.size(), 1);
        QVERIFY(window.dialogs.messages[0].text.startsWith(window->text(107)));
        QCOMPARE(window.dialogs.messages[0].title, window->text(108));
        QCOMPARE(window.dialogs.messages[0].icon, MsgIcon::Error);
        QCOMPARE(window->link().port_number(), quint8(0));
        QVERIFY(window->link().link_failed());
        QVERIFY(!window->link().port_open());
        QVERIFY(!window->controls_locked());
    }
};

QTEST_MAIN(TestWindowLink)
#include "test_window_link.moc"
