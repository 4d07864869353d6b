/*
 * Follows configuration values in both directions between the page's controls, the controller's
 * CvImage and the simulated module's bytes. Around each exchange it also checks the status line,
 * the changed mark, the dialogs and that the window is free again. The window, simulator and
 * scripted dialogs come from the SimConfigWindow base and are set up and torn down for each test.
 * Exchanges run on a link thread, so a test has to wait for link_idle() before it looks at the
 * result.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "link/port_double.h"
#include "sim/sim_module.h"
#include "tests/app/sim_config_window.h"
#include "tests/app/sim_window.h"
#include "tests/app/window_controls.h"

namespace {
// Texts 121 to 124 joined without a separator, in the form the test's text table gives them.
const QString kChangedStatus = QStringLiteral("T121T122T123T124");

// Gives the leading bytes; the rest of the transferred block is filled with zeros, so expected
// values can stop at the last byte of interest. The list must not be longer than kConfigBytes,
// because nothing is cut off.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values) b.append(char(v));
    b.append(QByteArray(CvImage::kConfigBytes - int(b.size()), '\0'));
    return b;
}
}  // namespace

// The configuration page inside the main window, reading and writing the simulated module on the
// in-memory port double (the bytes on a pseudo-terminal: test_config_transfer).
class TestConfigWindow : public QObject, SimConfigWindow {
    Q_OBJECT

    // A click on the box or dot itself: the captions "T<N>" are short, the controls wide.
    static void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
    // What must hold after an exchange however it ended: port closed, controls unlocked, read
    // button usable. A null override cursor means that no wait cursor was left behind.
    void verify_idle() {
        QVERIFY(!window->link().port_open());
        QVERIFY(!window->controls_locked());
        QVERIFY(control<QPushButton>(*window, "cmd_konfiguration_auslesen")->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

private slots:
    // Mouse, key and focus events need an active window, so a test starts only after activation.
    void init() {
        QVERIFY(start_config_window(false));  // on the port double, in virtual time
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    void cleanup() { stop_config_window(); }

    void start_up_state() {
        QVERIFY(!window->config().changed());
        QVERIFY(control<QWidget>(*window, "pic_konfiguration")->isVisible());
        QCOMPARE(control<QWidget>(*window, "pic_konfiguration")->pos(), QPoint(17, 75));
        QVERIFY(control<QWidget>(*window, "pic_konfiguration")->rect().contains(page()->geometry()));
        QCOMPARE(page()->fra_konfig_bluetooth->title(), QStringLiteral("Bluetooth T95 Qo-Ri-Kest"));
        QCOMPARE(page()->opt_config_2[1]->text(), QStringLiteral("T65"));
        QVERIFY(!page()->sli_speed->isEnabled());  // New: outputs 13-16 not for light functions
        // Collects the page's current values into the controller's image, which the next check
        // then reads.
        window->config().cv_image_build();
        // 0x0F is the first four servo boxes, one bit each. Then come motor 40, light speed 6 and
        // Road-Train ID 1, which is list index 0 plus 1.
        QCOMPARE(window->config().image().travelling().toHex(' '),
                 bytes({0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 40, 6, 1}).toHex(' '));
    }

    // Switching pages must show exactly one of them and put the configuration page back in its
    // place.
    void page_display() {
        window->set_active_page(1);
        QVERIFY(!control<QWidget>(*window, "pic_konfiguration")->isVisible());
        // Displaced on purpose while hidden: finding it at (17, 75) again shows that activating
        // the page sets the position, not just the start-up.
        control<QWidget>(*window, "pic_konfiguration")->move(0, 0);
        window->set_active_page(0);
        QVERIFY(control<QWidget>(*window, "pic_konfiguration")->isVisible());
        QCOMPARE(control<QWidget>(*window, "pic_konfiguration")->pos(), QPoint(17, 75));
        QVERIFY(!control<QGroupBox>(*window, "fra_diagnose")->isVisible());
        QVERIFY(!control<QGroupBox>(*window, "fra_firmwareupdate")->isVisible());
    }

    void marking_and_loading_config() {
        // The controller on its own: a page the program fills from a project marks nothing.
        TestHost host;
        QWidget panel;
        SettingsPaths settings(program->path());
        ModuleLink link([] { return std::make_unique<PortDouble>(); }, ProgramVersion{}.text());
        ExchangeGate gate(link, host, settings);
        const ProgramVersion version;
        // Built from the objects above and declared after them, so it is also destroyed before
        // them.
        ConfigController config(panel, link, gate, host, settings, version, {});
        host.texts = {{121, QStringLiteral("T121")},
                      {122, QStringLiteral("T122")},
                      {123, QStringLiteral("T123")},
                      {124, QStringLiteral("T124")}};
        ConfigValues v = config.page().values();
        v.chk_config_1[7] = true;
        v.txt_cv10 = QStringLiteral("90");
        v.cmb_roadtrain = 5;
        // Derives the project bytes from the page values themselves, so show_project() has to
        // reproduce exactly v.
        const CvImage image = cv_image_build(v, version);
        ProjectBytes project{};
        for (int i = 0; i < kProjectBytes; ++i) project[size_t(i)] = image[i];
        config.show_project(project);
        QCOMPARE(config.page().values(), v);
        QVERIFY(!config.changed());
        // The status line would show the changed text if filling the controls had counted as an
        // edit; it must still be empty.
        QCOMPARE(host.status(), QString());
        // The user picks another Road-Train ID: that is a change like any other.
        config.page().cmb_roadtrain->setCurrentIndex(2);
        QVERIFY(config.changed());
        QCOMPARE(host.status(), kChangedStatus);
        // In the window the same edit marks the window's project.
        window->set_status(QString());
        page()->cmb_roadtrain->setCurrentIndex(3);
        QVERIFY(window->config().changed());
        QCOMPARE(window->status(), kChangedStatus);
    }

    void read_shows_module_values() {
        // 0xB1 has bits 0, 4, 5 and 7 set: the first servo box, the second choice of both light
        // options and the light function box. Bit 0 of the next byte selects opt_config_2[1]. Then
        // follow motor 150, speed 9 and ID 4, which is index 3. The 5s lie in bytes that no
        // control shows.
        set_sim_bytes(bytes({5, 5, 5, 5, 5, 5, 0xB1, 0x01, 5, 5, 150, 9, 4, 5, 5, 5, 5, 5, 5, 5, 5}));
        QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        QVERIFY(link_idle(*window));
        // The image keeps the block as received, including the bytes without a control.
        QCOMPARE(window->config().image().travelling().toHex(' '), sim_bytes().toHex(' '));
        const ConfigValues v = page()->values();
        QCOMPARE(v.chk_config_1, (std::array<bool, 8>{true, false, false, false, false, false, false, true}));
        QCOMPARE(v.opt_rundumlicht, 1);
        QCOMPARE(v.opt_lauflicht, 1);
        QCOMPARE(v.opt_config_2, 1);
        // A value from the module is shown as it is, without the limit of 100 that applies to
        // typed text.
        QCOMPARE(v.txt_cv10, QStringLiteral("150"));
        QCOMPARE(v.sli_speed, 9);
        QCOMPARE(v.cmb_roadtrain, 3);
        QVERIFY(page()->sli_speed->isEnabled());  // the light-function rule ran
        QVERIFY(!window->config().changed());     // although showing passed through the marking
        QCOMPARE(window->status(), QStringLiteral("T46"));
        QVERIFY(scripted.messages.isEmpty());
        // Two requests went out: the identification (01) and then the read (04).
        QCOMPARE(sim->received.toHex(' '), QByteArray("00 aa 01 00 00 00 aa 04 00 00"));
        verify_idle();
    }

    // ID 8 in byte 12 has no entry in the list of seven, so showing it is refused and one error
    // box appears. The transfer itself succeeded, which is why the status still reports a
    // completed read.
    void read_refused_value_shows_error() {
        set_sim_bytes(bytes({0, 1, 0, 1, 0x61, 0, 0x0F, 0, 0, 0, 33, 6, 8}));
        window->config().cmd_konfiguration_auslesen_Click();
        QVERIFY(link_idle(*window));
        QTRY_VERIFY(scripted.open_count() == 0);
        QCOMPARE(scripted.messages.size(), 1);
        QCOMPARE(scripted.messages[0].text, QStringLiteral("Error"));
        QCOMPARE(scripted.messages[0].title, QString());
        QCOMPARE(scripted.messages[0].icon, MsgIcon::Error);
        QCOMPARE(page()->values().txt_cv10, QStringLiteral("33"));  // set before the refusal
        // Index 0 is the start-up choice; the refused ID did not touch it.
        QCOMPARE(page()->values().cmb_roadtrain, 0);
        QCOMPARE(window->status(), QStringLiteral("T46"));
        verify_idle();
    }

    // A failed read must be without effect: page values, image and changed mark all stay as they
    // were before it.
    void failed_read_leaves_page() {
        page()->txt_cv[10]->setText(QStringLiteral("61"));  // an edit: marks the page changed
        const ConfigValues before = page()->values();
        // A copy taken before the read; comparing with it later shows that no part of a bad reply
        // reached the image.
        const CvImage image_before = window->config().image();
        sim->config.fault = SimModule::Config::Fault::WrongEcho;
        scripted.answers = {MsgResult::No};  // the unsaved-edits question: read all the same
        window->config().cmd_konfiguration_auslesen_Click();
        QTRY_VERIFY(scripted.open_count() == 0);
        QVERIFY(link_idle(*window));
        // Two boxes in a fixed order: the question about unsaved edits, answered with No, and then
        // the report of the failed exchange.
        QCOMPARE(scripted.messages.size(), 2);
        QCOMPARE(scripted.messages[0].title, QStringLiteral("T112"));
        QCOMPARE(scripted.messages[1].text, QStringLiteral("T109\r\n\r\nT111"));
        // Not "read from the module" of an earlier read: the status line tells this failure.
        QCOMPARE(window->status(), QStringLiteral("T109"));
        QCOMPARE(page()->values(), before);
        QCOMPARE(window->config().image().bytes, image_before.bytes);
        QVERIFY(window->config().changed());
        verify_idle();
    }

    void write_from_every_entry_data() {
        QTest::addColumn<QString>("entry");
        QTest::newRow("button") << "button";
        QTest::newRow("F5") << "F5";
        QTest::newRow("menu") << "menu";
        QTest::newRow("toolbar") << "toolbar";
    }
    // Makes the same edits each time and starts the write in four ways; the bytes sent must not
    // depend on the way chosen.
    void write_from_every_entry() {
        QFETCH(QString, entry);
        // This click has to come first, because it enables the light controls; the option clicked
        // next would otherwise be disabled and ignore the mouse.
        click(page()->chk_config_1[7]);
        click(page()->opt_lauflicht[1]);
        click(page()->chk_config_1[1]);
        page()->cmb_roadtrain->setCurrentIndex(6);
        QVERIFY(window->config().changed());
        QCOMPARE(window->status(), kChangedStatus);

        if (entry == QLatin1String("button")) {
            QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_uebertragen"), Qt::LeftButton);
        } else if (entry == QLatin1String("F5")) {
            // Sent to the window and not to a control, so the shortcut has to work without any
            // particular field having focus.
            QTest::keyClick(window.get(), Qt::Key_F5);
        } else if (entry == QLatin1String("menu")) {
            menu_entry(*window, "mnu_konfiguration_uebertragen")->trigger();
        } else {
            window->toolbar_button(QStringLiteral("Datenkabel"))->trigger();
        }
        QVERIFY(link_idle(*window));
        QCOMPARE(sim->config.writes, 1);
        // From the start-up value 0x0F, the light function box adds 0x80, the second opt_lauflicht
        // choice adds 0x20 and clearing servo box 2 removes 0x02, which gives 0xAD. List index 6
        // becomes ID 7.
        const QByteArray expected = bytes({0, 1, 0, 1, 0x61, 0, 0xAD, 0, 0, 0, 40, 6, 7});
        QCOMPARE(sim_bytes().toHex(' '), expected.toHex(' '));
        // The wire carries the identification, the write request and then the data block, with
        // nothing between or after them.
        QCOMPARE(
            sim->received.toHex(' '),
            (QByteArray::fromHex("00aa010000") + QByteArray::fromHex("00aa030000") + expected).toHex(' '));
        QCOMPARE(window->status(), QStringLiteral("T126"));
        QVERIFY(window->config().changed());  // writing to the module is not saving the project
        QVERIFY(scripted.messages.isEmpty());
        verify_idle();
    }
};

QTEST_MAIN(TestConfigWindow)
#include "test_config_window.moc"
