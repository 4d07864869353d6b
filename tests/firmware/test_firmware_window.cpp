// The firmware page inside the main window: presses on the update button, the log and the bar,
// and the update offered by the version check. One whole update runs against the simulated module
// on a pseudo-terminal, the other cases on the port double in virtual time.
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "app/config_controller.h"
#include "app/exchange_gate.h"
#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "config/config_page.h"
#include "firmware/firmware_image.h"
#include "sim/sim_module.h"
#include "tests/app/double_link.h"
#include "tests/app/sim_window.h"
#include "tests/app/window_controls.h"

// Scripted answers that also look at the window while the file dialog is up.
struct WatchedDialogs : ScriptedDialogs {
    std::function<void()> on_file;
    std::optional<QString> answer_file(const FileDialogRequest& request) override {
        if (on_file) on_file();
        return ScriptedDialogs::answer_file(request);
    }
};

// Serves this thread's events until `done` holds or `timeout_ms` has passed. The loop sleeps until
// the next event instead of a fixed step: on a pseudo-terminal the simulated module answers from
// this thread, so each of the update's 416 blocks would otherwise wait for the step to end.
template <typename Done>
bool serve_until(Done done, int timeout_ms = 30000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer look;  // the condition may change on the link thread without an event here
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done()) loop.quit();
    });
    look.start(1);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

class TestFirmwareWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> program;
    std::unique_ptr<SimModule> sim;
    std::unique_ptr<DoubleLink> double_link;  // null on a pseudo-terminal
    std::unique_ptr<frm_main> window;
    WatchedDialogs scripted;
    // Seen at every progress step of the running update.
    QList<bool> button_enabled_while_running;
    QList<bool> running_flag;
    QList<bool> notice_while_running;

    QLabel* log() const { return control<QLabel>(*window, "lab_firmware"); }
    QProgressBar* bar() const { return control<QProgressBar>(*window, "bar_firmware"); }
    int requests(quint8 code) const {
        int n = 0;
        for (const SimRequest& r : sim->requests) n += r.code == code;
        return n;
    }
    bool idle() {
        return serve_until([this] { return !window->link().busy(); });
    }
    void verify_idle() {
        QVERIFY(!window->link().port_open());
        QVERIFY(!window->controls_locked());
        QVERIFY(control<QPushButton>(*window, "cmd_firmwareupdate")->isEnabled());
        QVERIFY(!window->firmware().firmware_update_running());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

private slots:
    void init() {
        program = std::make_unique<QTemporaryDir>();
        sim = std::make_unique<SimModule>();
        // One whole update on a pseudo-terminal; the other cases on the port double in virtual time.
        // The pause after an offered update passes in no wall time on the double: the close in its
        // last second is made on a pseudo-terminal.
        const bool pty = QByteArray(QTest::currentTestFunction()) == "left_press_updates_module" ||
                         QByteArray(QTest::currentDataTag()).contains("last second");
        if (pty) QVERIFY(sim->start());
        double_link = pty ? nullptr : std::make_unique<DoubleLink>();
        sim->paced = false;
        sim->bootloader.banner_delay_ms = 150;
        scripted = WatchedDialogs{};
        window = start_window_on_sim(*program, *sim, scripted,
                                     pty ? ModuleLink::PortFactory{} : double_link->factory());
        QVERIFY(window);
        if (!pty) sim->serve(double_link->port(), 1);
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        button_enabled_while_running.clear();
        running_flag.clear();
        notice_while_running.clear();
        // Every block's progress as the page shows it.
        connect(control<QProgressBar>(*window, "bar_firmware"), &QProgressBar::valueChanged, this,
                [this](int) {
                    if (control<QProgressBar>(*window, "bar_firmware")->maximum() <= 1) return;
                    button_enabled_while_running
                        << control<QPushButton>(*window, "cmd_firmwareupdate")->isEnabled();
                    running_flag << window->firmware().firmware_update_running();
                    notice_while_running << control<QLabel>(*window, "lab_firmware_hinweis")->isVisible();
                });
    }
    void cleanup() {
        window.reset();
        sim.reset();
        double_link.reset();
        program.reset();
    }

    void page_layout() {
        window->set_active_page(2);
        QVERIFY(control<QGroupBox>(*window, "fra_firmwareupdate")->isVisible());
        QCOMPARE(control<QPushButton>(*window, "cmd_firmwareupdate")->parentWidget(),
                 control<QGroupBox>(*window, "fra_firmwareupdate"));
        QCOMPARE(control<QPushButton>(*window, "cmd_firmwareupdate")->geometry(), QRect(64, 24, 161, 33));
        QCOMPARE(control<QPushButton>(*window, "cmd_firmwareupdate")->text(), QStringLiteral("T32"));
        QCOMPARE(control<QGroupBox>(*window, "fra_firmwareupdate")->title(), QStringLiteral("T16"));
        // The log starts at 8,72 of the frame; the bar sits under it, inside the frame.
        const QRect log_place(log()->mapTo(control<QGroupBox>(*window, "fra_firmwareupdate"), QPoint(0, 0)),
                              log()->parentWidget()->size());
        QCOMPARE(log_place.topLeft(), QPoint(8, 72));
        QVERIFY(log()->text().isEmpty());
        QVERIFY(control<QGroupBox>(*window, "fra_firmwareupdate")->rect().contains(bar()->geometry()));
        QVERIFY(!bar()->geometry().intersects(log_place));
        QCOMPARE(bar()->orientation(), Qt::Horizontal);
        QCOMPARE(bar()->objectName(), QStringLiteral("bar_firmware"));
        QVERIFY(!bar()->isTextVisible());  // no block count before an update
        QVERIFY(bar()->y() >= log_place.bottom());
        QVERIFY(!control<QLabel>(*window, "lab_firmware_hinweis")->isVisible());
        QCOMPARE(control<QPushButton>(*window, "cmd_firmwareupdate")->toolTip(),
                 QStringLiteral("Firmware update from file…"));
    }

    // A left press updates the module with the image its bootloader asks for; the log and the bar
    // follow the transfer to its end. A version mismatch is not questioned on this page.
    void left_press_updates_module() {
        sim->module_name = "Qo-Ri-Kest";
        sim->firmware_version = "V1.00a";
        window->set_active_page(2);
        QTest::mousePress(control<QPushButton>(*window, "cmd_firmwareupdate"), Qt::LeftButton);
        QVERIFY(idle());

        const FirmwareImage image = FirmwareImage::built_in(102);
        QCOMPARE(sim->bootloader.header, image.header());
        QCOMPARE(sim->bootloader.blocks.size(), 416);
        QCOMPARE(sim->bootloader.blocks.last(), image.block(415 * 128));
        QCOMPARE(log()->text(),
                 QStringLiteral("T133\nQo-Ri-Kest Bootloader V1.10\r\n\nT134\nT135 100 %\nThe module "
                                "reports V1.01a, the image's version\nT137"));
        // The page names the image it sent and what the module runs now.
        QCOMPARE(control<QLabel>(*window, "lab_firmware_image")->text(),
                 QStringLiteral("Image: built-in for Qo-Ta-Kest / Qo-Ri-Kest, V1.01a\nModule: V1.01a"));
        QCOMPARE(notice_while_running.size(), 416);
        QVERIFY(!notice_while_running.contains(false));
        QCOMPARE(bar()->maximum(), 416);
        QCOMPARE(bar()->value(), 416);
        QVERIFY(bar()->isTextVisible());
        QCOMPARE(bar()->text(), QStringLiteral("416 / 416"));
        QVERIFY(bar()->styleSheet().contains(QStringLiteral("#2e9e2e")));  // green: done
        QVERIFY(!control<QLabel>(*window, "lab_firmware_hinweis")->isVisible());
        QVERIFY(scripted.messages.isEmpty());
        QCOMPARE(button_enabled_while_running.size(), 416);
        QVERIFY(!button_enabled_while_running.contains(true));
        QVERIFY(!running_flag.contains(false));
        QCOMPARE(sim->firmware_version, QByteArray("V1.01a"));
        verify_idle();
    }

    // A right press asks for a file first; cancelling sends nothing at all.
    void right_press_cancelled_sends_nothing() {
        window->set_active_page(2);
        scripted.file_answers << std::nullopt;
        bool notice_during_dialog = true;
        scripted.on_file = [&] {
            notice_during_dialog = control<QLabel>(*window, "lab_firmware_hinweis")->isVisible();
        };
        QTest::mousePress(control<QPushButton>(*window, "cmd_firmwareupdate"), Qt::RightButton);
        QVERIFY(link_idle(*window));
        QVERIFY(!notice_during_dialog);    // nothing is at stake while the user picks a file
        QVERIFY(!bar()->isTextVisible());  // no "0 / 1": no update had a count
        QCOMPARE(scripted.file_requests.size(), 1);
        QCOMPARE(scripted.file_requests[0].default_ext, QStringLiteral("bin"));
        QTest::qWait(200);
        QVERIFY(sim->received.isEmpty());
        QVERIFY(log()->text().isEmpty());
        verify_idle();
    }

    // A block that is not acknowledged: the bar stops where the transfer stopped and turns red;
    // the Data-cable menu's entry asks for a file as the right press does.
    void failed_update_turns_the_bar_red() {
        sim->bootloader.fault = SimModule::Bootloader::Fault::WrongAckAtBlock;
        sim->bootloader.fault_block = 10;
        const QString path = program->filePath(QStringLiteral("mine.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(FirmwareImage::built_in(101).bytes());
        file.close();
        scripted.file_answers << path;
        menu_entry(*window, "mnu_firmware_datei")->trigger();
        QVERIFY(link_idle(*window));
        QCOMPARE(window->active_page(), 2);
        QCOMPARE(scripted.file_requests.size(), 1);
        QVERIFY(log()->text().contains(QStringLiteral("\nT136\n")));
        QVERIFY(log()->text().endsWith(QStringLiteral("switch it off and on, then start the update again.")));
        QCOMPARE(bar()->value(), 10);
        QVERIFY(bar()->styleSheet().contains(QStringLiteral("#d03030")));
        QVERIFY(!control<QLabel>(*window, "lab_firmware_hinweis")->isVisible());
        verify_idle();
    }

    // The chosen file goes to the module whatever variant its bootloader reports.
    void right_press_sends_chosen_file() {
        window->set_active_page(2);
        sim->module_name = "Qo-Ri-Kest";
        const QByteArray contents = FirmwareImage::built_in(101).bytes();
        const QString path = program->filePath(QStringLiteral("mine.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();
        scripted.file_answers << path;
        QTest::mousePress(control<QPushButton>(*window, "cmd_firmwareupdate"), Qt::RightButton);
        QVERIFY(link_idle(*window));
        QCOMPARE(sim->bootloader.header, contents.left(17));
        QCOMPARE(sim->bootloader.blocks.size(), 416);
        QCOMPARE(sim->bootloader.blocks.first(), contents.mid(32, 128));
        QVERIFY(log()->text().endsWith(QStringLiteral("\nT137")));
        verify_idle();
    }

    // An update that never had a count (no bootloader answered) shows none. The page still names
    // the version the connection step found.
    void no_bootloader_shows_no_count() {
        sim->bootloader.fault = SimModule::Bootloader::Fault::Silent;
        sim->firmware_version = "V1.00a";
        window->set_active_page(2);
        QTest::mousePress(control<QPushButton>(*window, "cmd_firmwareupdate"), Qt::LeftButton);
        QVERIFY(link_idle(*window));
        QVERIFY(log()->text().endsWith(QStringLiteral("T144")));
        QCOMPARE(control<QLabel>(*window, "lab_firmware_image")->text(),
                 QStringLiteral("Image: built-in for Qo-Ta-Kest / Qo-Ri-Kest, V1.01a\nModule: V1.00a"));
        QVERIFY(!bar()->isTextVisible());
        QVERIFY(!control<QLabel>(*window, "lab_firmware_hinweis")->isVisible());
        verify_idle();
    }

    void middle_press_starts_nothing() {
        window->set_active_page(2);
        QTest::mousePress(control<QPushButton>(*window, "cmd_firmwareupdate"), Qt::MiddleButton);
        QVERIFY(link_idle(*window));
        QTest::mouseRelease(control<QPushButton>(*window, "cmd_firmwareupdate"), Qt::MiddleButton);
        QTest::qWait(200);
        QVERIFY(sim->received.isEmpty());
        QVERIFY(scripted.file_requests.isEmpty());
        verify_idle();
    }

    // A close during an update is kept: the status says so, the update runs to its end (check
    // included), then the window closes, asking about unsaved changes as any close does. A failed
    // update drops the close and says so; the way back stays in the log.
    void close_during_update_data() {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<bool>("last_second");  // closed in the pause after the offered update
        QTest::newRow("at block 100") << false << false << false;
        QTest::newRow("at block 100, unsaved changes") << false << true << false;
        QTest::newRow("at block 100, the update fails at block 300") << true << false << false;
        QTest::newRow("in the offered update's last second") << false << false << true;
    }
    void close_during_update() {
        QFETCH(bool, fails);
        QFETCH(bool, unsaved);
        QFETCH(bool, last_second);
        if (fails) {
            sim->bootloader.fault = SimModule::Bootloader::Fault::WrongAckAtBlock;
            sim->bootloader.fault_block = 300;
        }
        if (unsaved) {
            window->config().page().cmb_roadtrain->setCurrentIndex(3);
            QVERIFY(window->config().changed());
            scripted.answers << MsgResult::No;  // do not save, go on closing
        }
        QObject scope;  // the connections below end with this function
        QString status_at_close;
        bool closed_at_once = true;
        const auto close_now = [&] {
            if (!status_at_close.isEmpty()) return;
            window->close();
            closed_at_once = !window->isVisible();
            status_at_close = window->status();
        };
        if (last_second) {
            QTimer poll;
            connect(&poll, &QTimer::timeout, &scope, [&] {
                if (log()->text().endsWith(QStringLiteral("\nT137"))) close_now();
            });
            poll.start(5);
            sim->firmware_version = "V1.00a";
            window->set_active_page(0);
            scripted.answers.prepend(MsgResult::Yes);  // the offer to update
            QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
            QVERIFY(serve_until([&] { return !status_at_close.isEmpty(); }));
        } else {
            connect(bar(), &QProgressBar::valueChanged, &scope, [&](int value) {
                if (value == 100 && bar()->maximum() == 416) close_now();
            });
            window->set_active_page(2);
            QTest::mousePress(control<QPushButton>(*window, "cmd_firmwareupdate"), Qt::LeftButton);
            QVERIFY(serve_until([&] { return !status_at_close.isEmpty(); }));
        }
        QVERIFY(!closed_at_once);
        QCOMPARE(status_at_close, ExchangeGate::close_after_update_text());
        if (fails) {
            QVERIFY(idle());
            QTest::qWait(0);
            QVERIFY(window->isVisible());
            QCOMPARE(window->status(), ExchangeGate::close_dropped_text());
            QVERIFY(log()->text().contains(QStringLiteral("switch it off and on")));
            QCOMPARE(window->firmware().last_outcome(), FirmwareTransfer::Outcome::NotAcknowledged);
            verify_idle();
            return;
        }
        QVERIFY(serve_until([&] { return !window->isVisible(); }));
        QCOMPARE(window->firmware().last_outcome(), FirmwareTransfer::Outcome::Succeeded);
        QCOMPARE(sim->bootloader.blocks.size(), 416);
        QCOMPARE(sim->firmware_version, QByteArray("V1.01a"));
        // The unsaved-changes question of the close, and nothing else (the offer aside).
        const int offer = last_second ? 1 : 0;
        QCOMPARE(scripted.messages.size(), offer + (unsaved ? 1 : 0));
        if (unsaved) QCOMPARE(scripted.messages.last().buttons, MsgButtons::YesNoCancel);
    }

    // The version check offers the update during a configuration read; "Yes" shows the firmware
    // page and updates the module, and the read does not go on.
    void mismatch_offer_accepted_during_config_read() {
        sim->firmware_version = "V1.00a";
        window->set_active_page(0);
        scripted.answers << MsgResult::Yes;
        QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        QVERIFY(link_idle(*window));

        QCOMPARE(scripted.messages.size(), 1);
        QCOMPARE(scripted.messages[0].buttons, MsgButtons::YesNoDefaultNo);
        QCOMPARE(window->active_page(), 2);
        QVERIFY(control<QGroupBox>(*window, "fra_firmwareupdate")->isVisible());
        QCOMPARE(requests(0x10), 1);
        QCOMPARE(requests(0x04), 0);
        QCOMPARE(sim->bootloader.blocks.size(), 416);
        QCOMPARE(sim->bootloader.header, FirmwareImage::built_in(101).header());
        QVERIFY(log()->text().endsWith(QStringLiteral("\nT137")));
        QCOMPARE(sim->firmware_version, QByteArray("V1.01a"));
        QVERIFY(!window->link().link_failed());
        verify_idle();
    }
};

QTEST_MAIN(TestFirmwareWindow)
#include "test_firmware_window.moc"
