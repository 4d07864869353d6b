// The checks around a firmware update, through the window and through quillon-cli against the
// simulated module: an image is checked before anything is sent, the module must report the
// image's version after the last block, and a module left in its bootloader is brought back by
// switching it off and on and updating again. The module serves the in-memory port double in its
// virtual time (the window's link, and quillon-cli's entry function in this process), so the
// check's 5 s and the module's restarts cost no wall time; one `quillon-cli flash`, a process of
// its own, runs against the module on a pseudo-terminal and checks the bytes on the wire.
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/frm_main.h"
#include "common/program_version.h"
#include "common/scripted_host.h"
#include "firmware/firmware_image.h"
#include "firmware/firmware_transfer.h"
#include "link/port_double.h"
#include "link/unfinished_update.h"
#include "platform/ini_file.h"
#include "sim/sim_module.h"
#include "tests/app/double_link.h"
#include "tests/app/sim_window.h"
#include "tests/app/window_controls.h"
#include "tests/cli/cli_rig.h"

namespace {
// The built-in image without its placeholder mark: an image a module would take.
QByteArray sound_image() {
    QByteArray bytes = FirmwareImage::built_in(FirmwareImage::kInfraredResource).bytes();
    bytes.replace(FirmwareImage::kPlaceholderOffset, 11, QByteArray(11, '\0'));
    return bytes;
}

QByteArray with(QByteArray bytes, int offset, const QByteArray& part) {
    bytes.replace(offset, part.size(), part);
    return bytes;
}

const QString kRecovery = QStringLiteral("switch it off and on");

// The time between two commands, and the time a switched-on module is given to start.
constexpr qint64 kLaterNs = 2000 * SerialPort::kNsPerMs;

// The port of one quillon-cli command on the double. Time passes on the module's clock between one
// command and the next as it does for a user typing the next one: what the module scheduled for
// later (the restart after an update that nobody checked) has happened before the port goes.
struct CommandPort : PortDouble {
    ~CommandPort() override { pause_until(now() + kLaterNs); }
};
}  // namespace

class TestFirmwareChecks : public QObject {
    Q_OBJECT

    QTemporaryDir data_home;  // the data folder of the window and of quillon-cli
    std::unique_ptr<QTemporaryDir> program;
    std::unique_ptr<SimModule> sim;
    std::unique_ptr<DoubleLink> double_link;  // null on a pseudo-terminal
    std::unique_ptr<frm_main> window;
    ScriptedDialogs scripted;

    QString settings() const { return program->filePath(QStringLiteral("quillon.ini")); }
    QLabel* log() const { return control<QLabel>(*window, "lab_firmware"); }
    QString marker() const {
        return UnfinishedUpdate(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).path();
    }
    QString image_file(const QByteArray& contents) {
        const QString path = program->filePath(QStringLiteral("image.bin"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return QString();
        file.write(contents);
        return path;
    }
    void allow_placeholder(bool allow) {
        QVERIFY(ini_write(settings(), QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"),
                          allow ? QStringLiteral("1") : QStringLiteral("0")));
    }
    void press(Qt::MouseButton button) {
        window->set_active_page(2);
        QTest::mousePress(control<QPushButton>(*window, "cmd_firmwareupdate"), button);
        QVERIFY(link_idle(*window, 60000));
    }
    // quillon-cli: a process of its own on a pseudo-terminal; on the double its entry function in
    // this process, the module serving the command's port.
    CliRun cli(const QStringList& args) {
        if (!double_link) return run_cli(args, data_home.path());
        return run_cli_here(args, data_home.path(), [this](const QString&) {
            auto port = std::make_unique<CommandPort>();
            sim->serve(*port, 1);
            return port;
        });
    }
    CliRun flash(const QStringList& more = {}) {
        return cli(QStringList{QStringLiteral("flash"), QStringLiteral("--device"), sim->device_path(),
                               QStringLiteral("--settings"), settings()} +
                   more);
    }
    // The module serves the window's port again (after a command had it).
    void back_to_window() {
        if (double_link) sim->serve(double_link->port(), 1);
    }
    // Switches the module off and on and waits until it has started. On the double the module's
    // clock is a port's: the start passes on a port of the bench, then the module serves the
    // window's port again.
    void switch_off_and_on() {
        if (!double_link) {
            sim->power_cycle();
            QTRY_VERIFY(!sim->bootloader.restarting);
            return;
        }
        PortDouble bench;
        sim->serve(bench, 1);
        sim->power_cycle();
        QVERIFY(sim->bootloader.restarting);
        bench.pause_until(bench.now() + kLaterNs);
        QVERIFY(!sim->bootloader.restarting);
        back_to_window();
    }
    void verify_idle() {
        QVERIFY(!window->link().port_open());
        QVERIFY(!window->controls_locked());
        QVERIFY(control<QPushButton>(*window, "cmd_firmwareupdate")->isEnabled());
        QVERIFY(!control<QLabel>(*window, "lab_firmware_hinweis")->isVisible());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

private slots:
    void initTestCase() {
        QVERIFY(data_home.isValid());
        qputenv("XDG_DATA_HOME", data_home.path().toUtf8());
        set_application_name();  // the window's data folder is quillon-cli's
    }
    void init() {
        program = std::make_unique<QTemporaryDir>();
        sim = std::make_unique<SimModule>();
        // The one row on a pseudo-terminal: quillon-cli flash with its check, a process of its own.
        const bool pty = QByteArray(QTest::currentTestFunction()) == "verification_through_cli" &&
                         QByteArray(QTest::currentDataTag()) == "reports the new version";
        if (pty) QVERIFY(sim->start());
        double_link = pty ? nullptr : std::make_unique<DoubleLink>();
        sim->paced = false;
        sim->bootloader.banner_delay_ms = 150;
        sim->bootloader.restart_ms = 300;
        sim->firmware_version = "V1.00a";
        scripted = ScriptedDialogs{};
        window = start_window_on_sim(*program, *sim, scripted,
                                     pty ? ModuleLink::PortFactory{} : double_link->factory());
        QVERIFY(window);
        if (!pty) sim->serve(double_link->port(), 1);
        QFile::remove(marker());
    }
    void cleanup() {
        window.reset();
        sim.reset();
        double_link.reset();
        program.reset();
    }

    // Every image file is checked before the port is opened: a refused one sends no byte at all,
    // not even the identification, and the reason is told; a sound one goes through.
    void image_files_through_window_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("allow");      // [FIRMWARE] ALLOW_PLACEHOLDER
        QTest::addColumn<QString>("reason");  // empty: the image goes to the module
        const QByteArray sound = sound_image();
        QTest::newRow("cut short at 1,000 bytes") << sound.left(1000) << false << "cut short: 1000 bytes";
        QTest::newRow("35-byte text")
            << QByteArray("This is no firmware image at all.\r\n") << false << "more than any module holds";
        QTest::newRow("length 0") << with(sound, 12, QByteArray(4, '\0')) << false << "length field is 0";
        QTest::newRow("length over 1 MiB")
            << with(sound, 12, QByteArray::fromHex("00100001")) << false << "1048577 bytes";
        QTest::newRow("version field not digit-digit-digit-letter")
            << with(sound, 4, "1.01") << false << "version field";
        QTest::newRow("placeholder, not allowed")
            << FirmwareImage::built_in(101).bytes() << false << "placeholder";
        QTest::newRow("placeholder, allowed in the settings")
            << FirmwareImage::built_in(101).bytes() << true << QString();
        QTest::newRow("sound image") << sound << false << QString();
    }
    void image_files_through_window() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, allow);
        QFETCH(QString, reason);
        allow_placeholder(allow);
        scripted.file_answers << image_file(contents);
        press(Qt::RightButton);
        QProgressBar* bar = control<QProgressBar>(*window, "bar_firmware");
        if (reason.isEmpty()) {
            QCOMPARE(sim->bootloader.updates, 1);
            QCOMPARE(sim->bootloader.header, contents.left(17));
            QVERIFY(log()->text().contains(QStringLiteral("The module reports V1.01a, the image's version")));
            QVERIFY(log()->text().endsWith(QStringLiteral("\nT137")));
            QCOMPARE(bar->text(), QStringLiteral("416 / 416"));
        } else {
            QCOMPARE(sim->received, QByteArray());
            QVERIFY2(log()->text().contains(reason), qPrintable(log()->text()));
            QVERIFY(log()->text().contains(QStringLiteral("nothing was sent")));
            QVERIFY(!bar->isTextVisible());  // no count: no update had one
            QVERIFY(!QFile::exists(marker()));
        }
        QVERIFY(control<QLabel>(*window, "lab_firmware_image")->text().contains(QStringLiteral("image.bin")));
        verify_idle();
    }
    void image_files_through_cli_data() { image_files_through_window_data(); }
    void image_files_through_cli() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, allow);
        QFETCH(QString, reason);
        allow_placeholder(allow);
        const QString path = image_file(contents);
        const CliRun run = flash({QStringLiteral("--image"), path});
        if (reason.isEmpty()) {
            QCOMPARE(run.exit, 0);
            QCOMPARE(sim->bootloader.updates, 1);
            QVERIFY2(run.out.contains("the module reports V1.01a"), run.out.constData());
        } else {
            QCOMPARE(run.exit, 5);
            QCOMPARE(sim->received, QByteArray());
            QVERIFY2(run.err.contains(path.toUtf8()) && run.err.contains(reason.toUtf8()),
                     run.err.constData());
            QVERIFY(run.err.contains("nothing sent"));
            if (reason == QLatin1String("placeholder"))
                QVERIFY(run.err.contains("--allow-placeholder or [FIRMWARE] ALLOW_PLACEHOLDER=1"));
        }
    }

    // The built-in image is refused as a placeholder unless allowed, and the text names both ways
    // to allow it.
    void built_in_placeholder_through_cli() {
        allow_placeholder(false);
        CliRun run = flash();
        QCOMPARE(run.exit, 5);
        QCOMPARE(sim->received, QByteArray());
        QVERIFY2(run.err.contains("--allow-placeholder or [FIRMWARE] ALLOW_PLACEHOLDER=1"),
                 run.err.constData());
        allow_placeholder(true);
        run = flash({QStringLiteral("--json")});
        QCOMPARE(run.exit, 0);
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(json.value(QStringLiteral("image")).toObject().value(QStringLiteral("source")).toString(),
                 QStringLiteral("built-in"));
        QCOMPARE(json.value(QStringLiteral("image")).toObject().value(QStringLiteral("version")).toString(),
                 QStringLiteral("V1.01a"));
        QCOMPARE(json.value(QStringLiteral("before")).toObject().value(QStringLiteral("version")).toString(),
                 QStringLiteral("V1.00a"));
        QCOMPARE(json.value(QStringLiteral("after")).toObject().value(QStringLiteral("version")).toString(),
                 QStringLiteral("V1.01a"));
        QCOMPARE(json.value(QStringLiteral("after")).toObject().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Qo-Ta-Kest"));
    }

    // After the last block the module must report the image's version: one that keeps its old
    // firmware or does not answer fails the update, with the way back.
    void verification_through_window_data() {
        QTest::addColumn<bool>("takes_image");
        QTest::addColumn<int>("restart_ms");
        QTest::addColumn<QString>("log_line");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("after");  // the version in flash --json; empty: null
        QTest::newRow("reports the new version")
            << true << 300 << "The module reports V1.01a, the image's version" << 0 << "V1.01a";
        QTest::newRow("keeps the old version")
            << false << 300 << "The module reports V1.00a, not the image's version V1.01a." << 6 << "V1.00a";
        QTest::newRow("does not answer after the transfer")
            << true << 60000 << "The module did not answer within 5 s after the update." << 6 << QString();
    }
    void verification_through_window() {
        QFETCH(bool, takes_image);
        QFETCH(int, restart_ms);
        QFETCH(QString, log_line);
        QFETCH(int, exit);
        sim->bootloader.takes_image = takes_image;
        sim->bootloader.restart_ms = restart_ms;
        press(Qt::LeftButton);
        QCOMPARE(sim->bootloader.updates, 1);
        QVERIFY2(log()->text().contains(log_line), qPrintable(log()->text()));
        QProgressBar* bar = control<QProgressBar>(*window, "bar_firmware");
        if (exit == 0) {
            QCOMPARE(window->firmware().last_outcome(), FirmwareTransfer::Outcome::Succeeded);
            QVERIFY(log()->text().endsWith(QStringLiteral("\nT137")));
            QVERIFY(bar->styleSheet().contains(QStringLiteral("#2e9e2e")));
            QVERIFY(!QFile::exists(marker()));
        } else {
            QCOMPARE(window->firmware().last_outcome(), FirmwareTransfer::Outcome::NotVerified);
            QVERIFY(!log()->text().contains(QStringLiteral("T137")));
            QVERIFY(log()->text().contains(kRecovery));
            QVERIFY(bar->styleSheet().contains(QStringLiteral("#d03030")));
            QVERIFY(QFile::exists(marker()));
        }
        verify_idle();
    }
    void verification_through_cli_data() { verification_through_window_data(); }
    void verification_through_cli() {
        QFETCH(bool, takes_image);
        QFETCH(int, restart_ms);
        QFETCH(int, exit);
        QFETCH(QString, after);
        sim->bootloader.takes_image = takes_image;
        sim->bootloader.restart_ms = restart_ms;
        const CliRun run = flash({QStringLiteral("--allow-placeholder"), QStringLiteral("--json")});
        QCOMPARE(run.exit, exit);
        QCOMPARE(sim->bootloader.updates, 1);
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        const QJsonValue reported = json.value(QStringLiteral("after"));
        if (after.isEmpty())
            QVERIFY(reported.isNull());
        else
            QCOMPARE(reported.toObject().value(QStringLiteral("version")).toString(), after);
        if (exit != 0) {
            QVERIFY2(json.value(QStringLiteral("error")).toString().contains(kRecovery), run.out.constData());
            QVERIFY(QFile::exists(marker()));
        } else {
            // On the wire: the identification, the bootloader's request, the header and every
            // block unchanged, then the check's identifications, every 0.5 s until the restarted
            // module answers one (its restart takes 300 ms).
            const QByteArray image = FirmwareImage::built_in(FirmwareImage::kInfraredResource).bytes();
            const QByteArray identify = QByteArray::fromHex("00aa010000");
            const QByteArray transfer =
                identify + QByteArray::fromHex("00aa100000") + image.left(17) + image.mid(32);
            QCOMPARE(sim->received.left(transfer.size()).toHex(), transfer.toHex());
            const QByteArray check = sim->received.mid(transfer.size());
            QVERIFY2(!check.isEmpty() && check.size() % identify.size() == 0 &&
                         check == identify.repeated(check.size() / identify.size()),
                     check.toHex().constData());
            QVERIFY(check.size() / identify.size() <= 11);  // one each 0.5 s within the 5 s
        }
    }

    // --no-verify and [FIRMWARE] VERIFY=0 end as the bare transfer does: nobody asks the module.
    void verification_switched_off() {
        sim->bootloader.takes_image = false;
        CliRun run = flash({QStringLiteral("--allow-placeholder"), QStringLiteral("--no-verify")});
        QCOMPARE(run.exit, 0);
        QVERIFY2(run.out.contains("not checked"), run.out.constData());
        back_to_window();
        QVERIFY(
            ini_write(settings(), QStringLiteral("FIRMWARE"), QStringLiteral("VERIFY"), QStringLiteral("0")));
        const int identifications = int(std::count_if(sim->requests.begin(), sim->requests.end(),
                                                      [](const SimRequest& r) { return r.code == 0x01; }));
        press(Qt::LeftButton);
        QCOMPARE(sim->bootloader.updates, 2);
        QCOMPARE(window->firmware().last_outcome(), FirmwareTransfer::Outcome::Succeeded);
        // The connection step's identification only.
        QCOMPARE(int(std::count_if(sim->requests.begin(), sim->requests.end(),
                                   [](const SimRequest& r) { return r.code == 0x01; })),
                 identifications + 1);
        QVERIFY(!log()->text().contains(QStringLiteral("reports")));
    }

    // An update broken off at block 100 leaves the module in its bootloader: every "no module
    // answered" says so until the module was switched off and on and updated again.
    void recovery_through_window() {
        sim->bootloader.fault = SimModule::Bootloader::Fault::NoAckAtBlock;
        sim->bootloader.fault_block = 100;
        press(Qt::LeftButton);
        QCOMPARE(sim->bootloader.blocks.size(), 100);
        QVERIFY(log()->text().contains(QStringLiteral("T136\n")));
        QVERIFY(log()->text().contains(kRecovery));
        QVERIFY(QFile::exists(marker()));
        verify_idle();

        // The module takes every byte as firmware data: no identification answers.
        QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        QVERIFY(link_idle(*window));
        QVERIFY2(window->status().startsWith(QStringLiteral("T98")), qPrintable(window->status()));
        QVERIFY2(window->status().contains(kRecovery), qPrintable(window->status()));

        sim->bootloader.fault = SimModule::Bootloader::Fault::None;
        switch_off_and_on();
        QVERIFY(sim->bootloader.waiting);
        press(Qt::LeftButton);
        QCOMPARE(sim->bootloader.updates, 1);
        QCOMPARE(window->firmware().last_outcome(), FirmwareTransfer::Outcome::Succeeded);
        QVERIFY(log()->text().contains(QStringLiteral("The module reports V1.01a, the image's version")));
        QVERIFY(!QFile::exists(marker()));
        verify_idle();
    }

    void recovery_through_cli() {
        sim->bootloader.fault = SimModule::Bootloader::Fault::NoAckAtBlock;
        sim->bootloader.fault_block = 100;
        CliRun run = flash({QStringLiteral("--allow-placeholder")});
        QCOMPARE(run.exit, 4);
        QCOMPARE(sim->bootloader.blocks.size(), 100);
        QVERIFY2(run.err.contains(kRecovery.toUtf8()), run.err.constData());

        run = cli({QStringLiteral("identify"), QStringLiteral("--device"), sim->device_path()});
        QCOMPARE(run.exit, 3);
        QVERIFY2(run.err.contains("no module answered") && run.err.contains(kRecovery.toUtf8()),
                 run.err.constData());

        sim->bootloader.fault = SimModule::Bootloader::Fault::None;
        switch_off_and_on();
        run = flash({QStringLiteral("--allow-placeholder")});
        QCOMPARE(run.exit, 0);
        QVERIFY2(run.out.contains("the module reports V1.01a"), run.out.constData());
        QVERIFY(!QFile::exists(marker()));
        run = cli({QStringLiteral("identify"), QStringLiteral("--device"), sim->device_path()});
        QCOMPARE(run.exit, 0);
        QCOMPARE(run.out, QByteArray("Qo-Ta-Kest V1.01a\n"));
    }
};

QTEST_MAIN(TestFirmwareChecks)
#include "test_firmware_checks.moc"
