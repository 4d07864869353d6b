// The main window's connection: with the port list on its search entry, rs232_port_open finds the
// simulated module, opens its port and names it in the status line.
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include "tests/app/app_fixture.h"

namespace {
// Every distinct text the status line shows while `action` runs (sampled every 10 ms).
template <typename Action>
QStringList status_texts(frm_main& window, Action action) {
    QStringList seen;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const QString text = window.lab_status->text();
        if (seen.isEmpty() || seen.last() != text) seen << text;
    });
    sampler.start(10);
    action();
    sampler.stop();
    seen << window.lab_status->text();
    return seen;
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
        QCOMPARE(window->cmb_port->currentIndex(), 0);
        QCOMPARE(window->link.port_number(), quint8(0));

        bool opened = false;
        const QStringList seen = status_texts(*window.window, [&] { opened = window->rs232_port_open(); });
        QVERIFY(opened);
        QVERIFY(window->link.port_open());
        QCOMPARE(window->serial_port.CommPort(), 5);
        QCOMPARE(window->link.port_number(), quint8(5));
        QVERIFY(!window->link.link_failed);
        const QString named = window->text(95) + QStringLiteral(" Qo-Ta-Kest (V1.01a)") + window->text(96) +
                              QStringLiteral("5") + window->text(97);
        QVERIFY2(seen.contains(window->text(94) + QStringLiteral(" (Port 6)")), qPrintable(seen.join(" | ")));
        QVERIFY2(seen.contains(named), qPrintable(seen.join(" | ")));
        QCOMPARE(window->lab_status->text(), QString());
        QVERIFY(!window->controls_locked());
        // The found port is for this run only: the list shows it as found, the settings file keeps
        // the search entry.
        QCOMPARE(window->cmb_port->currentIndex(), 5);
        QVERIFY(window->cmb_port->currentText().endsWith(QStringLiteral("(found)")));
        QCOMPARE(folder.setting(QStringLiteral("RS232"), QStringLiteral("PORT")), QStringLiteral("0"));
        QCOMPARE(empty.requests.size(), 1);
        QCOMPARE(module.requests.size(), 2);
        window->link.rs232_port_close();
    }

    // A chosen port whose device is missing: message 107 titled 108, back to searching next time.
    void chosen_port_missing() {
        ProgramFolder folder;
        StartedWindow window(folder, QStringLiteral("English"), 3);
        QCOMPARE(window->link.port_number(), quint8(3));
        QVERIFY(!window->rs232_port_open());
        QCOMPARE(window.dialogs.messages.size(), 1);
        QVERIFY(window.dialogs.messages[0].text.startsWith(window->text(107)));
        QCOMPARE(window.dialogs.messages[0].title, window->text(108));
        QCOMPARE(window.dialogs.messages[0].icon, MsgIcon::Error);
        QCOMPARE(window->link.port_number(), quint8(0));
        QVERIFY(window->link.link_failed);
        QVERIFY(!window->link.port_open());
        QVERIFY(!window->controls_locked());
    }
};

QTEST_MAIN(TestWindowLink)
#include "test_window_link.moc"
