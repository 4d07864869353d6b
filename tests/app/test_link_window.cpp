// The window and a link that fails: during diagnostics the link health line says how long the
// module has been silent (and that its device is gone) from the first failed poll, and the values
// turn grey until the next good frame; Help → Save link log… saves the bytes exchanged. Against
// the simulated module on the in-memory port double, in the port's virtual time.
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QtTest>
#include <atomic>

#include "app/frm_main.h"
#include "diagnostics/diagnostics_page.h"
#include "tests/app/app_fixture.h"
#include "tests/app/double_link.h"

namespace {
// Whether the texts of the live values look as disabled texts do (greyed), frame by frame: the
// frames' value fields and labels.
QList<bool> greyed_frames(frm_main& window) {
    QList<bool> greyed;
    for (const QGroupBox* box : window.diagnostics().page().value_frames()) {
        bool grey = true;
        for (const QWidget* w : box->findChildren<QWidget*>()) {
            const QPalette p = w->palette();
            if (p.color(QPalette::Active, QPalette::WindowText) !=
                    p.color(QPalette::Disabled, QPalette::WindowText) ||
                p.color(QPalette::Active, QPalette::Text) != p.color(QPalette::Disabled, QPalette::Text))
                grey = false;
        }
        greyed << grey;
    }
    return greyed;
}
bool values_greyed(frm_main& window) {
    return !greyed_frames(window).contains(false);
}
bool values_live(frm_main& window) {
    return !greyed_frames(window).contains(true);
}
const QRegularExpression kRate(QStringLiteral("\\n[0-9.]+ polls/s, \\d+ timeouts, \\d+ wrong replies$"));
}  // namespace

class TestLinkWindow : public QObject {
    Q_OBJECT
private slots:
    // The module stops answering for a while: from the first failed poll the line says "no reply
    // since N s" and the values are greyed (still there to read); the next good frame brings the
    // rate and the live values back, and diagnostics never stopped.
    void silent_module_is_told_and_greyed() {
        ProgramFolder folder;
        DoubleLink link;
        SimModule module;
        std::atomic_int polls{0};
        std::atomic_bool holds{true};  // off when the test ends, early or not: a stop runs to its end
        module.diagnostics.on_poll = [&](SimModule::Diagnostics& d, const SimRequest&) {
            const int n = ++polls;
            // Polls 20 to 22 go unanswered: fewer failed polls in a row than end diagnostics.
            d.fault = n >= 20 && n <= 22 ? SimModule::Diagnostics::Fault::Silent
                                         : SimModule::Diagnostics::Fault::None;
            // The link waits while the polls are good, after the first and after the second failed
            // poll until the test has read the line, as a user would read it meanwhile.
            if (holds && (n == 10 || n == 21 || n == 22)) link.hold();
        };
        StartedWindow window(folder, QStringLiteral("English"), 1, link.factory());
        module.serve(link.port(), 1);
        const auto stop_holding = qScopeGuard([&] {
            holds = false;
            link.release();
        });
        window->set_active_page(1);
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running(), 10000);
        QLabel* label = window->diagnostics().page().lab_link_health;
        QTRY_VERIFY_WITH_TIMEOUT(link.held() && kRate.match(label->text()).hasMatch(), 10000);
        QVERIFY(values_live(*window));

        const QRegularExpression silent(
            QStringLiteral("\\nno reply since (\\d+) s, \\d+ timeouts, \\d+ wrong replies$"));
        link.release();
        QTRY_VERIFY_WITH_TIMEOUT(polls >= 21 && link.held() && silent.match(label->text()).hasMatch(), 10000);
        QVERIFY(values_greyed(*window));
        const int first_seconds = silent.match(label->text()).captured(1).toInt();
        QVERIFY(first_seconds >= 1);  // the first failed poll: 1 s
        // The seconds go on counting while nothing comes.
        link.release();
        QTRY_VERIFY_WITH_TIMEOUT(polls >= 22 && link.held(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(silent.match(label->text()).captured(1).toInt() > first_seconds, 10000);
        QVERIFY(silent.match(label->text()).captured(1).toInt() >= 2);
        QVERIFY(values_greyed(*window));

        link.release();  // the module answers again
        QTRY_VERIFY_WITH_TIMEOUT(kRate.match(label->text()).hasMatch(), 10000);
        QVERIFY(values_live(*window));
        QVERIFY(window->diagnostics().diagnostics_running());
        QVERIFY(window.dialogs.messages.isEmpty());
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
    }

    // The cable is pulled: the line says the device is gone from the first failed poll on; the
    // recovery then ends diagnostics with its message, and the last values stay greyed.
    void pulled_cable_is_told() {
        ProgramFolder folder;
        DoubleLink link;
        SimModule module;
        int polls = 0;  // the module serves the double on the link thread
        module.diagnostics.on_poll = [&](SimModule::Diagnostics&, const SimRequest&) {
            ++polls;
            // The link waits at poll 10 until the test has seen diagnostics run: in virtual time
            // the whole run, failures and all, would otherwise be over at once.
            if (polls == 10) link.hold();
            if (polls == 20) module.hang_up_after_bytes = 0;
        };
        StartedWindow window(folder, QStringLiteral("English"), 1, link.factory());
        module.serve(link.port(), 1);
        const auto release_at_end = qScopeGuard([&] { link.release(); });  // also when a check fails
        window->set_active_page(1);
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running() && link.held(), 10000);
        link.release();
        QLabel* label = window->diagnostics().page().lab_link_health;
        const QRegularExpression gone(
            QStringLiteral("\\ndevice gone, no reply since \\d+ s, \\d+ timeouts, \\d+ wrong replies$"));
        QTRY_VERIFY_WITH_TIMEOUT(gone.match(label->text()).hasMatch(), 10000);
        QVERIFY(values_greyed(*window));
        QTRY_VERIFY_WITH_TIMEOUT(!window->diagnostics().diagnostics_running() && !window->link().busy(),
                                 30000);
        QCOMPARE(window.dialogs.messages.size(), 1);
        QVERIFY(gone.match(label->text()).hasMatch());
        QVERIFY(values_greyed(*window));
    }

    // Help → Save link log… writes what the link exchanged: the exchange, the open, the
    // identification both ways, the close.
    void save_link_log() {
        ProgramFolder folder;
        DoubleLink link;
        SimModule module;
        StartedWindow window(folder, QStringLiteral("English"), 1, link.factory());
        module.serve(link.port(), 1);
        QVERIFY(window->exchanges().rs232_port_open());
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);

        const QString target = folder.file(QStringLiteral("support.log"));
        window.dialogs.file_answers << target;
        QAction* entry = menu_entry(*window, "mnu_link_log");
        QVERIFY(entry);
        QCOMPARE(entry->text(), QStringLiteral("Save link log…"));
        entry->trigger();
        QTRY_VERIFY(QFile::exists(target));
        QCOMPARE(window.dialogs.file_requests.size(), 1);
        QVERIFY(window.dialogs.file_requests[0].save);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        const QRegularExpression order(
            QStringLiteral("# exchange: connection\\n.* # open port 1\\n.* tx 00 aa 01 00 00\\n(.* rx "
                           "[0-9a-f ]+\\n)+.* # close "
                           "port 1\\n.* # end of exchange\\n$"));
        QVERIFY2(order.match(QString::fromLatin1(log)).hasMatch(), log.constData());
        QVERIFY(!log.contains(module.device_path().toUtf8()));
        QVERIFY(window->status().contains(target));
    }
};

QTEST_MAIN(TestLinkWindow)
#include "test_link_window.moc"
