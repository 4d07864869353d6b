#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QToolBar>
#include <QtTest>

#include "app_fixture.h"
#include "common/program_version.h"
#include "tests/app/double_link.h"

// Counts the key presses that reach the object it watches.
class KeyCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++presses;
        return false;
    }
};

class TestMainWindow : public QObject {
    Q_OBJECT

    // A text box on the configuration page that has the focus.
    static QLineEdit* focused_box(frm_main& window) {
        auto* box = new QLineEdit(control<QWidget>(window, "pic_konfiguration"));
        window.set_active_page(0);
        box->show();
        box->setFocus();
        return box;
    }

private slots:
    void fixed_layout() {
        ProgramFolder folder;
        StartedWindow window(folder);
        QCOMPARE(window->minimumSize(), window->maximumSize());
        // Centred across, 200/1440 inch above the middle.
        const QRect screen = window->screen()->geometry();
        const int above = qRound(200.0 / 1440.0 * window->screen()->logicalDotsPerInchY());
        QCOMPARE(window->pos(), QPoint(screen.x() + (screen.width() - window->width()) / 2,
                                       screen.y() + (screen.height() - window->height()) / 2 - above));
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QWidget* client = window->centralWidget();
        QCOMPARE(client->size(), QSize(977, 606));
        QCOMPARE(control<QTabBar>(*window, "xts_main")->mapTo(client, QPoint(0, 0)), QPoint(8, 30));
        QCOMPARE(control<QTabBar>(*window, "xts_konfig")->mapTo(client, QPoint(0, 0)), QPoint(16, 54));
        QCOMPARE(control<QGroupBox>(*window, "fra_status")->geometry(), QRect(8, 520, 345, 81));
        QCOMPARE(control<QGroupBox>(*window, "fra_datenkabel")->geometry(), QRect(360, 520, 356, 81));
        QCOMPARE(control<QGroupBox>(*window, "fra_diagnose")->size(), QSize(760, 449));
        QCOMPARE(control<QGroupBox>(*window, "fra_firmwareupdate")->size(), QSize(297, 269));
        QVERIFY(control<QLabel>(*window, "lab_status")->wordWrap());
        QStringList keys;
        for (QAction* item : control<QToolBar>(*window, "toolbar")->actions())
            keys << item->data().toString();
        QCOMPARE(keys, QStringList({"Separator_1", "New", "Open", "Save", "Save_as", "Separator_2",
                                    "Datenkabel", "Separator_3", "PDF"}));
        QVERIFY(!window->toolbar_button(QStringLiteral("Save"))->icon().isNull());
        // Four menus in order; the recent-file entries exist but are hidden.
        const QList<QAction*> menus = window->menuBar()->actions();
        QCOMPARE(menus.size(), 4);
        QCOMPARE(menus[0]->menu(), control<QMenu>(*window, "mnu_datei"));
        QCOMPARE(menus[3]->menu(), control<QMenu>(*window, "mnu_hilfe"));
        for (QAction* recent : recent_entries(*window)) QVERIFY(!recent->isVisible());
        QCOMPARE(menu_entry(*window, "mnu_konfiguration_uebertragen")->shortcut(), QKeySequence(Qt::Key_F5));
    }

    // Each control's name belongs to one object only (so a test that finds it by name gets that
    // control), and the control sits where the user finds it: a menu entry in its menu, a
    // control in its frame. One window for all names: starting one per name costs a second each.
    void named_controls() {
        QList<std::pair<QString, QString>> names;
        const auto add = [&names](std::initializer_list<const char*> list, const char* holder) {
            for (const char* name : list)
                names.append({QString::fromLatin1(name), QString::fromLatin1(holder)});
        };
        add({"mnu_datei_neu", "mnu_datei_oeffnen", "mnu_datei_speichern", "mnu_datei_speichern_unter",
             "mnu_auto_update", "mnu_update_jetzt", "mnu_beenden"},
            "mnu_datei");
        for (int i = 0; i < kRecentEntries; ++i)
            names.append({QStringLiteral("mnu_recent_%1").arg(i), QStringLiteral("mnu_datei")});
        add({"mnu_konfiguration_uebertragen", "mnu_konfiguration_auslesen", "mnu_firmware_datei"},
            "mnu_datenkabel");
        add({"mnu_anleitung_0", "mnu_anleitung_1", "mnu_forum_support", "mnu_forum_faq", "mnu_social",
             "mnu_info"},
            "mnu_hilfe");
        add({"toolbar", "xts_main", "xts_konfig", "pic_konfiguration", "fra_diagnose", "fra_firmwareupdate",
             "fra_status", "fra_datenkabel"},
            "client_area");
        add({"lab_status"}, "fra_status");
        add({"cmb_port", "cmd_konfiguration_uebertragen", "cmd_konfiguration_auslesen"}, "fra_datenkabel");
        add({"cmd_firmwareupdate"}, "fra_firmwareupdate");
        add({"cmd_start_diagnose", "cmd_diagnose_play"}, "fra_diagnose");

        ProgramFolder folder;
        StartedWindow window(folder);
        for (const auto& [name, holder] : names) {
            QVERIFY2(window->findChildren<QObject*>(name).size() == 1, qPrintable(name));
            if (auto* menu = window->findChild<QMenu*>(holder)) {
                QAction* entry = window->findChild<QAction*>(name);
                QVERIFY2(entry && menu->actions().contains(entry), qPrintable(name));
            } else {
                QWidget* widget = window->findChild<QWidget*>(name);
                QVERIFY2(widget && window->findChild<QWidget*>(holder)->isAncestorOf(widget),
                         qPrintable(name));
            }
        }
    }

    // The window draws a dark grey outline around its client area.
    void paint_outline() {
        ProgramFolder folder;
        StartedWindow window(folder);
        const QImage picture = window->grab().toImage();
        const QPoint client = window->centralWidget()->pos();
        for (const QPoint& edge : {QPoint(0, 300), QPoint(976, 300), QPoint(500, 605), QPoint(976, 605)})
            QCOMPARE(picture.pixelColor(client + edge), QColor(64, 64, 64));
        QVERIFY(picture.pixelColor(client + QPoint(975, 300)) != QColor(64, 64, 64));
    }

    // Start-up with a saved port: the list shows it and writes it back; page 0; empty status;
    // a last project that no longer exists gives a new project under the plain caption.
    void start_up_data() {
        QTest::addColumn<int>("saved_port");
        QTest::addColumn<int>("selected");
        QTest::newRow("search entry") << 0 << 0;
        QTest::newRow("port 5") << 5 << 5;
        QTest::newRow("port 32") << 32 << 32;
        QTest::newRow("beyond the list") << 40 << 0;
    }
    void start_up() {
        QFETCH(int, saved_port);
        QFETCH(int, selected);
        ProgramFolder folder;
        folder.setting(QStringLiteral("FILES"), QStringLiteral("LASTFILE"),
                       folder.file(QStringLiteral("gone.qo-kest")));
        StartedWindow window(folder, QStringLiteral("English"), saved_port);
        QCOMPARE(window->windowTitle(), version_caption(ProgramVersion{}));
        QCOMPARE(control<QComboBox>(*window, "cmb_port")->count(), 33);
        QCOMPARE(control<QComboBox>(*window, "cmb_port")->itemText(0), window->text(132));
        QCOMPARE(control<QComboBox>(*window, "cmb_port")->currentIndex(), selected);
        QCOMPARE(folder.setting(QStringLiteral("RS232"), QStringLiteral("PORT")), QString::number(selected));
        QCOMPARE(window->active_page(), 0);
        QVERIFY(control<QTabBar>(*window, "xts_konfig")->isVisible());
        QVERIFY(!control<QGroupBox>(*window, "fra_diagnose")->isVisible());
        // The fixture allows placeholder firmware: the status line says so and names the file.
        QVERIFY2(window->status().startsWith(QStringLiteral("Placeholder firmware may go to a module")) &&
                     window->status().endsWith(QDir::toNativeSeparators(window->settings_path())),
                 qPrintable(window->status()));
        QVERIFY(!window->config().changed());
        QVERIFY(window->isVisible());
    }

    // Without ALLOW_PLACEHOLDER=1 step 17 leaves the status line empty.
    void start_up_without_placeholders() {
        ProgramFolder folder;
        folder.setting(QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("0"));
        StartedWindow window(folder, QStringLiteral("English"), 0);
        QCOMPARE(window->status(), QString());
    }

    void page_switch_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("konfig");
        QTest::addColumn<bool>("diagnose");
        QTest::addColumn<bool>("firmware");
        QTest::newRow("configuration") << 0 << true << false << false;
        QTest::newRow("diagnostics") << 1 << false << true << false;
        QTest::newRow("firmware") << 2 << false << false << true;
    }
    void page_switch() {
        QFETCH(int, page);
        QFETCH(bool, konfig);
        QFETCH(bool, diagnose);
        QFETCH(bool, firmware);
        ProgramFolder folder;
        StartedWindow window(folder);
        window->set_active_page(2 - page);  // start from another page
        window->set_active_page(page);
        QCOMPARE(control<QTabBar>(*window, "xts_konfig")->isVisible(), konfig);
        QCOMPARE(control<QGroupBox>(*window, "fra_diagnose")->isVisible(), diagnose);
        QCOMPARE(control<QGroupBox>(*window, "fra_firmwareupdate")->isVisible(), firmware);
        if (!konfig) QVERIFY(!control<QWidget>(*window, "pic_konfiguration")->isVisible());
        if (diagnose) QCOMPARE(control<QGroupBox>(*window, "fra_diagnose")->pos(), QPoint(16, 54));
        if (firmware) QCOMPARE(control<QGroupBox>(*window, "fra_firmwareupdate")->pos(), QPoint(16, 54));
    }

    // The window's keys are consumed before the focused text box, also while locked; other keys
    // reach the box. F6 and F12 switch to the diagnostics page and start diagnostics (F12 in test
    // mode, the frame wide enough for the test panel); F10 reports its upload in a message box.
    void keys_before_focused_box_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("reaches_box");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("diagnose_width");
        QTest::addColumn<int>("messages");
        QTest::newRow("F6") << int(Qt::Key_F6) << false << false << 1 << 760 << 0;
        QTest::newRow("F6 locked") << int(Qt::Key_F6) << true << false << 1 << 760 << 0;
        QTest::newRow("F12") << int(Qt::Key_F12) << false << false << 1 << 921 << 0;
        QTest::newRow("F12 locked") << int(Qt::Key_F12) << true << false << 1 << 921 << 0;
        QTest::newRow("F10") << int(Qt::Key_F10) << false << false << 0 << 760 << 1;
        QTest::newRow("Space") << int(Qt::Key_Space) << false << false << 0 << 760 << 0;
        QTest::newRow("Space locked") << int(Qt::Key_Space) << true << false << 0 << 760 << 0;
        QTest::newRow("M") << int(Qt::Key_M) << false << false << 0 << 760 << 0;
        QTest::newRow("M locked") << int(Qt::Key_M) << true << false << 0 << 760 << 0;
        QTest::newRow("other letter") << int(Qt::Key_K) << false << true << 0 << 760 << 0;
    }
    void keys_before_focused_box() {
        QFETCH(int, key);
        QFETCH(bool, locked);
        QFETCH(bool, reaches_box);
        QFETCH(int, page);
        QFETCH(int, diagnose_width);
        QFETCH(int, messages);
        ProgramFolder folder;
        DoubleLink link;  // the module on the port double, in virtual time
        SimModule module;
        StartedWindow window(folder, QStringLiteral("English"), 1, link.factory());
        module.serve(link.port(), 1);
        QLineEdit* box = focused_box(*window.window);
        KeyCounter counter;
        box->installEventFilter(&counter);
        window->set_controls_locked(locked);

        QTest::keyClick(box, Qt::Key(key));
        if (page == 1) QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running(), 10000);
        QCOMPARE(counter.presses > 0, reaches_box);
        QCOMPARE(box->text().isEmpty(), !reaches_box);
        QCOMPARE(window->active_page(), page);
        QCOMPARE(window->diagnostics().diagnostics_running(), page == 1);
        QCOMPARE(control<QGroupBox>(*window, "fra_diagnose")->width(), diagnose_width);
        // The upload's verdict box comes when its request has ended.
        QTRY_COMPARE_WITH_TIMEOUT(window.dialogs.messages.size(), messages, 30000);
        if (window->diagnostics().diagnostics_running()) window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
        QVERIFY(!window->diagnostics().diagnostics_running());
    }

    // F6 starts and stops diagnostics; leaving the diagnostics page stops them as well.
    void f6_and_leaving_the_page_stop_diagnostics() {
        ProgramFolder folder;
        DoubleLink link;  // the module on the port double, in virtual time
        SimModule module;
        StartedWindow window(folder, QStringLiteral("English"), 1, link.factory());
        module.serve(link.port(), 1);
        QWidget* target = control<QTabBar>(*window, "xts_main");
        QTest::keyClick(target, Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running(), 10000);
        QTest::keyClick(target, Qt::Key_F6);
        QVERIFY(!window->diagnostics().diagnostics_running());
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
        QCOMPARE(window->active_page(), 1);
        for (int page : {0, 2}) {
            QTest::keyClick(target, Qt::Key_F6);
            QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running(), 10000);
            window->set_active_page(page);
            QVERIFY(!window->diagnostics().diagnostics_running());
            QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
            QVERIFY(!window->link().port_open());
        }
    }

    // A second F6 that comes while the first one still connects stops the start: the link is
    // left idle with the port closed, no key reaches the focused box, and a third F6 starts
    // diagnostics as usual.
    void key_during_a_key_is_swallowed() {
        ProgramFolder folder;
        DoubleLink link;  // the module on the port double, in virtual time
        SimModule module;
        StartedWindow window(folder, QStringLiteral("English"), 1, link.factory());
        module.serve(link.port(), 1);
        QLineEdit* box = focused_box(*window.window);
        KeyCounter counter;
        box->installEventFilter(&counter);
        QTest::keyClick(box, Qt::Key_F6);
        QVERIFY(window->diagnostics().diagnostics_owns_link());
        QVERIFY(!window->diagnostics().diagnostics_running());  // still connecting
        QTest::keyClick(box, Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
        QVERIFY(!window->diagnostics().diagnostics_running());
        QVERIFY(!window->link().port_open());
        QVERIFY(!window->controls_locked());
        QTest::keyClick(box, Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(window->diagnostics().diagnostics_running(), 10000);
        QCOMPARE(counter.presses, 0);
        window->diagnostics().diagnose_start_stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
    }

    // A key typed into a dialog belongs to the dialog.
    void keys_in_a_dialog_stay_there() {
        ProgramFolder folder;
        StartedWindow window(folder);
        QDialog dialog(window.window.get());
        dialog.setModal(true);
        auto* box = new QLineEdit(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClick(box, Qt::Key_M);
        QTest::keyClick(box, Qt::Key_Space);
        QTest::keyClick(box, Qt::Key_F6);
        QCOMPARE(box->text(), QStringLiteral("m "));
        QCOMPARE(window->active_page(), 0);
    }

    void lock_and_unlock() {
        ProgramFolder folder;
        StartedWindow window(folder);
        window->set_controls_locked(true);
        QList<QWidget*> locked = {control<QPushButton>(*window, "cmd_konfiguration_uebertragen"),
                                  control<QPushButton>(*window, "cmd_konfiguration_auslesen"),
                                  control<QTabBar>(*window, "xts_main"),
                                  control<QTabBar>(*window, "xts_konfig"),
                                  control<QMenu>(*window, "mnu_datei"),
                                  control<QMenu>(*window, "mnu_datenkabel"),
                                  control<QMenu>(*window, "mnu_sprache"),
                                  control<QMenu>(*window, "mnu_hilfe")};
        for (QPushButton* page_button : {control<QPushButton>(*window, "cmd_firmwareupdate"),
                                         control<QPushButton>(*window, "cmd_diagnose_play")})
            if (page_button) locked << page_button;
        if (control<QPushButton>(*window, "cmd_start_diagnose") &&
            !window->diagnostics().diagnostics_running())
            locked << control<QPushButton>(*window, "cmd_start_diagnose");
        for (QWidget* control : locked) QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(!control<QMenu>(*window, "mnu_datei")->menuAction()->isEnabled());
        QVERIFY(control<QComboBox>(*window, "cmb_port")->isEnabled());  // the port list is not locked
        window->set_controls_locked(false);
        for (QWidget* control : locked) QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY(control<QMenu>(*window, "mnu_hilfe")->menuAction()->isEnabled());
    }

    // The toolbar and the F5 accelerator start a transfer only while the controls are unlocked:
    // a toolbar click asks for a project file, the write finds port 1 without a device and says so.
    void transfer_starters_ignored_while_locked_data() {
        QTest::addColumn<QString>("starter");
        QTest::addColumn<int>("file_requests");
        QTest::addColumn<int>("messages");
        QTest::newRow("toolbar Open") << "Open" << 1 << 0;
        QTest::newRow("toolbar Datenkabel") << "Datenkabel" << 0 << 1;
        QTest::newRow("F5") << "F5" << 0 << 1;
    }
    void transfer_starters_ignored_while_locked() {
        QFETCH(QString, starter);
        QFETCH(int, file_requests);
        QFETCH(int, messages);
        ProgramFolder folder;
        StartedWindow window(folder, QStringLiteral("English"), 1);
        QVERIFY(QTest::qWaitForWindowActive(window.window.get()));
        const auto start = [&] {
            if (starter == QLatin1String("F5"))
                QTest::keyClick(window.window.get(), Qt::Key_F5);
            else
                window->toolbar_button(starter)->trigger();
        };
        window->set_controls_locked(true);
        start();
        QVERIFY(!window->link().busy());
        QCOMPARE(window.dialogs.file_requests.size(), 0);
        QCOMPARE(window.dialogs.messages.size(), 0);
        window->set_controls_locked(false);
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!window->link().busy(), 10000);
        QCOMPARE(window.dialogs.file_requests.size(), file_requests);
        QCOMPARE(window.dialogs.messages.size(), messages);
        // Port 1 names a device that does not exist: text 107, the device and why.
        if (messages)
            QCOMPARE(window.dialogs.messages[0].text,
                     QStringLiteral("%1\r\n\r\n%2: no such device.")
                         .arg(window->text(107), folder.file(QStringLiteral("no-tty1"))));
    }

    void busy_pointer_balanced() {
        ProgramFolder folder;
        StartedWindow window(folder);
        window->set_busy_pointer(true);
        window->set_busy_pointer(true);
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        window->set_busy_pointer(false);
        QVERIFY(!QApplication::overrideCursor());
        window->set_busy_pointer(false);
        QVERIFY(!QApplication::overrideCursor());
    }

    // Closing with unsaved changes: Cancel keeps the window; No closes it and stores the settings.
    // The close waits for the unsaved-changes question: Yes (saved) and No close the window, Cancel
    // and a save that did not happen keep it. A second close while the question is up asks nothing.
    void close_with_unsaved_changes_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("file_chosen");
        QTest::addColumn<bool>("closed");
        QTest::newRow("cancel") << int(MsgResult::Cancel) << false << false;
        QTest::newRow("no") << int(MsgResult::No) << false << true;
        QTest::newRow("yes, saved") << int(MsgResult::Yes) << true << true;
        QTest::newRow("yes, save cancelled") << int(MsgResult::Yes) << false << false;
    }
    void close_with_unsaved_changes() {
        QFETCH(int, answer);
        QFETCH(bool, file_chosen);
        QFETCH(bool, closed);
        ProgramFolder folder;
        StartedWindow window(folder, QStringLiteral("English"));
        window->language().mnu_sprache_Click(0);  // Deutsch, chosen, not yet saved
        ConfigValues edited = window->config().page().values();
        edited.txt_cv10 = QStringLiteral("77");
        window->config().page().set_values(edited);
        QVERIFY(window->config().changed());
        window.dialogs.answers = {MsgResult(answer)};
        const QString saved = folder.file(QStringLiteral("saved.qo-kest"));
        if (file_chosen) window.dialogs.file_answers = {saved};
        int second_closes = 0;
        window.dialogs.on_message = [&](const ScriptedDialogs::Message&) {
            if (second_closes++ == 0) QVERIFY(!window->close());
        };
        QVERIFY(!window->close());  // the question is up, the window stays until it is answered
        QVERIFY(window->isVisible());
        QTRY_VERIFY(window.dialogs.open_count() == 0);
        QCOMPARE(second_closes, 1);
        QCOMPARE(window->isVisible(), !closed);
        QCOMPARE(window.dialogs.messages.size(), 1);
        QCOMPARE(window.dialogs.messages[0].buttons, MsgButtons::YesNoCancel);
        QCOMPARE(window.dialogs.file_requests.size(), answer == int(MsgResult::Yes) ? 1 : 0);
        QCOMPARE(QFile::exists(saved), file_chosen);
        QCOMPARE(window->config().changed(), !file_chosen);
        QCOMPARE(folder.setting(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE")),
                 closed ? QStringLiteral("Deutsch") : QStringLiteral("English"));
        if (closed) return;
        // The window kept: a later close asks again.
        window.dialogs.answers = {MsgResult::No};
        window->close();
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(window.dialogs.messages.size(), 2);
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
