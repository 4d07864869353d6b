/*
 * Drives the configuration page's write through its whole sequence and compares the bytes the
 * simulated module received, the bytes it holds afterwards, the backups, the status text and the
 * message boxes. init() sets up a new window and data folder for each test function and each data
 * row, and cleanup() takes them down. A test edits the page, prepares the scripted answer or the
 * module's fault, starts the write and has to wait with link_idle() before it looks at the
 * results. Expected bytes are taken from the page before the write starts, so they do not depend
 * on what the write did.
 */
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/frm_main.h"
#include "common/scripted_host.h"
#include "platform/ini_file.h"
#include "project/project_file.h"
#include "sim/sim_module.h"
#include "tests/app/sim_config_window.h"
#include "tests/app/sim_window.h"
#include "tests/app/window_controls.h"
#include "tests/platform/full_disk.h"

namespace {
// The expected traffic is put together from these requests; a write is kWrite followed directly by
// the page's bytes.
const QByteArray kIdentify = QByteArray::fromHex("00aa010000");
const QByteArray kRead = QByteArray::fromHex("00aa040000");
const QByteArray kWrite = QByteArray::fromHex("00aa030000");

const QString kReading =
    QStringLiteral("Reading the module's configuration before writing (backup and preview) ...");
const QString kWritten =
    QStringLiteral("The configuration was written to the module and read back: the module holds it.");
const QString kWrittenUnchanged =
    QStringLiteral("Nothing differed from the module's configuration; it was written again and read back.");
const QString kCancelled = QStringLiteral("Write cancelled: nothing was written to the module.");
const QString kDiffersStatus =
    QStringLiteral("Write failed: the module holds other settings than those written.");
const QString kReadBackStatus =
    QStringLiteral("Write not confirmed: the configuration could not be read back.");
const QString kBackupStatus = QStringLiteral("Nothing was written: the backup could not be saved.");

// What a case expects of the preview. None means that no preview may appear. Cancel is the value
// for which write_cases() queues an answer; a preview without a queued answer is answered with
// Write.
enum class Answer { None, Write, Cancel, WriteDontAsk };
}  // namespace

// The window's checked configuration write against the simulated module (on a pseudo-terminal for
// the whole flow once, else on the port double in virtual time): the read before (backup and
// preview), the write and the read-back, in one connection.
class TestConfigCheckedWrite : public QObject, SimConfigWindow {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> data_home;

    // A QVERIFY that fails in a helper marks the test as failed but returns from the helper only,
    // so the calling test runs on.
    void set_setting(const QString& key, const QString& value) {
        QVERIFY(ini_write(program->filePath(QStringLiteral("quillon.ini")), QStringLiteral("CONFIG"), key,
                          value));
    }
    // Worked out anew on each call, because the location follows XDG_DATA_HOME, which init() and
    // the full-disk case change while the tests run.
    QString backups_folder() const {
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
            .filePath(QStringLiteral("backups"));
    }
    // A folder that does not exist gives an empty list, so this also counts 0 before the first
    // backup creates it.
    QStringList backups() const {
        return QDir(backups_folder()).entryList({QStringLiteral("*.qo-kest")}, QDir::Files, QDir::Name);
    }
    // Page edits the module does not hold: outputs 13-16 for light functions, motor 55 %, Road-Train 7.
    void edit_page() {
        // Starts from the page's current values, so that exactly three settings differ from the
        // module and the preview has three lines to show.
        ConfigValues v = page()->values();
        v.chk_config_1[7] = true;
        v.txt_cv10 = QStringLiteral("55");
        // The field is a zero-based index: 6 selects the entry that the preview shows as
        // Road-Train ID 7.
        v.cmb_roadtrain = 6;
        page()->set_values(v);
    }
    // The bytes a write of the page sends now.
    QByteArray page_bytes() {
        // The image has to be rebuilt from the page first; otherwise travelling() would return
        // bytes from before the latest edit.
        window->config().cv_image_build();
        return window->config().image().travelling();
    }
    // The state each finished write must leave behind, whether it succeeded, failed or was
    // cancelled: port closed, controls unlocked, button usable and no wait cursor left over.
    void verify_idle() {
        QVERIFY(!window->link().port_open());
        QVERIFY(!window->controls_locked());
        QVERIFY(control<QPushButton>(*window, "cmd_konfiguration_uebertragen")->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

private slots:
    // The name compared below must match the test slot exactly. If the slot were renamed alone,
    // its run would move to the port double without any failure to tell of it.
    void init() {
        // A data folder of its own for each run keeps the backups out of the user's real folder
        // and lets the tests count them from zero.
        data_home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", data_home->path().toUtf8());
        // The whole flow once on a pseudo-terminal, the rest on the port double in virtual time.
        QVERIFY(
            start_config_window(QByteArray(QTest::currentTestFunction()) == "write_with_preview_end_to_end"));
        // Written while the window is already up, and write_cases() changes it again later, so the
        // tests rely on the setting taking effect without a restart.
        set_setting(QStringLiteral("CHECKED_WRITE"), QStringLiteral("1"));
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    // The window goes first, so that nothing is still using the data folder when it is deleted.
    void cleanup() {
        stop_config_window();
        data_home.reset();
    }

    // The whole flow once: what goes over the wire, what the preview lists while the port is open,
    // the backup's contents, and what the window shows afterwards.
    void write_with_preview_end_to_end() {
        // The module's bytes before the write; the backup is compared with these at the end.
        const QByteArray module = sim_bytes();
        edit_page();
        QVERIFY(window->config().changed());
        const ConfigValues edited = page()->values();
        const QByteArray sent = page_bytes();
        bool port_open_during_preview = false;
        QString status_during_preview;
        // Runs while the preview is up and only records what it sees. A failing check in here
        // would leave just the lambda, so the values are compared after the write has ended.
        scripted.on_preview = [&](const WritePreviewRequest&) {
            port_open_during_preview = window->link().port_open();
            status_during_preview = window->status();
        };

        // A real click on the button, so its connection to the write is covered too; the other
        // tests call the slot directly.
        QTest::mouseClick(control<QPushButton>(*window, "cmd_konfiguration_uebertragen"), Qt::LeftButton);
        QVERIFY(link_idle(*window));

        // A single identify at the start shows that the read, the write and the read-back share
        // one connection.
        QCOMPARE(sim->received.toHex(' '), (kIdentify + kRead + kWrite + sent + kRead).toHex(' '));
        QCOMPARE(sim_bytes().toHex(' '), sent.toHex(' '));
        QCOMPARE(sim->config.writes, 1);
        QCOMPARE(scripted.previews.size(), 1);
        const WritePreviewRequest preview = scripted.previews.first();
        QCOMPARE(preview.module, QStringLiteral("Qo-Ta-Kest"));
        QCOMPARE(preview.lines, (QStringList{QStringLiteral("light functions on outputs 13-16: off → on"),
                                             QStringLiteral("motor speed %: 40 → 55"),
                                             QStringLiteral("Road-Train ID: 1 → 7")}));
        QVERIFY(port_open_during_preview);
        QCOMPARE(status_during_preview, kReading);

        // The backup: one project file named after the module, the time and the port, holding the
        // module's bytes as they were before the write.
        const QStringList names = backups();
        QCOMPARE(names.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Qo-Ta-Kest_\\d{8}-\\d{6}-\\d{3}_1\\.qo-kest$"))
                     .match(names.first())
                     .hasMatch(),
                 qPrintable(names.first()));
        // The preview already names the backup, because the backup is saved before the question is
        // asked: the cancel case also finds one, and on a full disk no preview appears.
        QCOMPARE(preview.backup, QDir(backups_folder()).filePath(names.first()));
        ProjectBytes kept{};
        QCOMPARE(project_file_read(preview.backup, kept), ProjectVersion::Ok);
        // Only the first kConfigBytes bytes of the project are compared, the part that holds the
        // module's configuration.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(kept.data()), CvImage::kConfigBytes).toHex(' '),
                 module.toHex(' '));

        // Neither read touched the page, the unsaved mark or the read's status text.
        QCOMPARE(page()->values(), edited);
        // Writing to the module does not count as saving, so the page is still marked as changed.
        QVERIFY(window->config().changed());
        QCOMPARE(window->status(), kWritten);
        QVERIFY(scripted.messages.isEmpty());
        verify_idle();
    }

    void write_cases_data() {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("full_disk");
        QTest::addColumn<QString>("wire");  // I identify, R read, W write with the page's bytes
        QTest::addColumn<bool>("module_takes_page");
        QTest::addColumn<int>("backups");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("box");  // the start of the failure box's text, empty: no box
        using F = SimModule::Config::Fault;
        // With equal settings the question is left out but the write is not: the wire still shows
        // W and the second R, and a backup is made.
        QTest::newRow("nothing differs: no preview")
            << true << false << int(Answer::None) << int(F::None) << false << "IRWR" << true << 1
            << kWrittenUnchanged << "";
        // The backup stays although nothing is written, since it was saved before the preview was
        // answered.
        QTest::newRow("cancel: nothing written") << true << true << int(Answer::Cancel) << int(F::None)
                                                 << false << "IR" << false << 1 << kCancelled << "";
        // The module acknowledges the write but stores 56 where 55 was sent. Only the read-back
        // can tell, and the box names the byte and lists the setting from the module's value to
        // the page's.
        QTest::newRow("module stores something else")
            << true << true << int(Answer::Write) << int(F::StoresOther) << false << "IRWR" << false << 1
            << kDiffersStatus
            << "The module acknowledged the configuration but holds something else (byte 10 holds 56 "
               "instead of 55):\nmotor speed %: 56 → 55";
        // The module did take the page, so its bytes match; what fails is the proof. The second R
        // is on the wire because the request was sent, though no answer came.
        QTest::newRow("read-back unanswered")
            << true << true << int(Answer::Write) << int(F::SilentAfterWrite) << false << "IRWR" << true << 1
            << kReadBackStatus << "T109\r\n\r\nT110\r\n\r\nThe module acknowledged the configuration, but";
        // Without the first read there is nothing to back up or compare, so the sequence ends
        // before the backup, the preview and the write.
        QTest::newRow("read before unanswered: nothing written")
            << true << true << int(Answer::None) << int(F::SilentAfterCommand) << false << "IR" << false << 0
            << "T109"
            << "T109\r\n\r\nT110\r\n\r\nThe module's configuration could not be read before";
        QTest::newRow("backup on a full disk: nothing written")
            << true << true << int(Answer::None) << int(F::None) << true << "IR" << false << 0
            << kBackupStatus << "The backup of the module's configuration could not be saved";
        // The page is edited here, and still there is no read, backup, preview or read-back: the
        // setting switches off the whole check, not just the question.
        QTest::newRow("CHECKED_WRITE=0: the bare write")
            << false << true << int(Answer::None) << int(F::None) << false << "IW" << true << 0 << "T126"
            << "";
    }
    void write_cases() {
        QFETCH(bool, checked);
        QFETCH(bool, edit);
        QFETCH(int, answer);
        QFETCH(int, fault);
        QFETCH(bool, full_disk);
        QFETCH(QString, wire);
        QFETCH(bool, module_takes_page);
        QFETCH(int, backups);
        QFETCH(QString, status);
        QFETCH(QString, box);

        // Declared outside the block so that the full disk stays mounted until the function ends,
        // well past the write.
        std::unique_ptr<FullDisk> disk;
        if (full_disk) {
            if (::geteuid() != 0) QSKIP("a full disk needs a tmpfs of its own, which only root may mount");
            disk = std::make_unique<FullDisk>();
            QVERIFY2(disk->mounted(), qPrintable(disk->how()));
            // Redirected before the write starts, so that the backup is aimed at the disk that is
            // filled next.
            qputenv("XDG_DATA_HOME", disk->path().toUtf8());
            disk->fill();
        }
        if (!checked) set_setting(QStringLiteral("CHECKED_WRITE"), QStringLiteral("0"));
        if (edit) edit_page();
        const bool changed_before = window->config().changed();
        const ConfigValues page_before = page()->values();
        const QByteArray module = sim_bytes();
        // Taken after the edit and before the write: this is what the module should receive and,
        // in most cases, hold.
        const QByteArray sent = page_bytes();
        // The first value of an answer is whether to write, the second whether "Don't ask again"
        // is checked.
        if (answer == int(Answer::Cancel)) scripted.preview_answers = {{false, false}};
        sim->config.fault = SimModule::Config::Fault(fault);

        window->config().cmd_konfiguration_uebertragen_Click();
        QVERIFY(link_idle(*window));

        QByteArray expected;
        for (QChar step : wire)
            expected += step == QLatin1Char('I')   ? kIdentify
                        : step == QLatin1Char('R') ? kRead
                                                   : kWrite + sent;
        QCOMPARE(sim->received.toHex(' '), expected.toHex(' '));
        QCOMPARE(scripted.previews.size(), answer == int(Answer::None) ? 0 : 1);
        // A case with a W whose module does not take the page meets neither branch: its bytes
        // equal neither the page nor the old state, and the text of the box covers it.
        if (module_takes_page) {
            QCOMPARE(sim_bytes().toHex(' '), sent.toHex(' '));
        } else if (!wire.contains(QLatin1Char('W'))) {
            QCOMPARE(sim_bytes().toHex(' '), module.toHex(' '));
            QCOMPARE(sim->config.writes, 0);
        }
        // Back to the usual folder before the disk goes away; backups() below therefore counts in
        // data_home.
        if (full_disk) qputenv("XDG_DATA_HOME", data_home->path().toUtf8());
        // QFETCH declared a local variable called backups that hides the method, hence this->.
        QCOMPARE(this->backups().size(), backups);
        QCOMPARE(window->status(), status);
        if (box.isEmpty()) {
            QVERIFY(scripted.messages.isEmpty());
        } else {
            QCOMPARE(scripted.messages.size(), 1);
            QVERIFY2(scripted.messages.first().text.startsWith(box),
                     qPrintable(scripted.messages.first().text));
            QCOMPARE(scripted.messages.first().icon, MsgIcon::Error);
        }
        // Whatever the outcome, neither the page nor its changed mark may move; the values read
        // from the module serve the comparison only.
        QCOMPARE(page()->values(), page_before);
        QCOMPARE(window->config().changed(), changed_before);
        verify_idle();
    }

    // "Don't ask again" stores CONFIRM_WRITE=0; the next write with changes shows no preview.
    void dont_ask_again() {
        edit_page();
        scripted.preview_answers = {{true, true}};
        window->config().cmd_konfiguration_uebertragen_Click();
        QVERIFY(link_idle(*window));
        QCOMPARE(scripted.previews.size(), 1);
        QCOMPARE(sim->config.writes, 1);
        // Polls while events are processed, so the setting need not be in the file at the moment
        // the link falls idle.
        QTRY_COMPARE(ini_read(program->filePath(QStringLiteral("quillon.ini")), QStringLiteral("CONFIG"),
                              QStringLiteral("CONFIRM_WRITE")),
                     QStringLiteral("0"));

        // The module now holds the first edit, so another change is needed. Without it the preview
        // would be missing simply because nothing differs, and the test would prove nothing.
        ConfigValues v = page()->values();
        v.cmb_roadtrain = 2;
        page()->set_values(v);
        const QByteArray sent = page_bytes();
        // Drops the first write's traffic, so that the comparison below sees the second write
        // alone.
        sim->received.clear();
        window->config().cmd_konfiguration_uebertragen_Click();
        QVERIFY(link_idle(*window));
        // Still 1: only the question is gone. The read before, the backup and the read-back go on
        // as usual.
        QCOMPARE(scripted.previews.size(), 1);
        QCOMPARE(sim->received.toHex(' '), (kIdentify + kRead + kWrite + sent + kRead).toHex(' '));
        QCOMPARE(sim_bytes().toHex(' '), sent.toHex(' '));
        QCOMPARE(window->status(), kWritten);
        QCOMPARE(backups().size(), 2);
    }

    // A close of the window while the preview is up answers it with Cancel: nothing is written,
    // no box, the port is closed.
    void close_during_preview() {
        edit_page();
        const QByteArray module = sim_bytes();
        // No answer is queued, so this preview would otherwise be answered with Write; that kWrite
        // is missing from the wire is due to the cancel alone.
        scripted.on_preview = [this](const WritePreviewRequest&) { window->link().cancel(); };
        window->config().cmd_konfiguration_uebertragen_Click();
        QVERIFY(link_idle(*window));
        QCOMPARE(scripted.previews.size(), 1);
        QCOMPARE(sim->received.toHex(' '), (kIdentify + kRead).toHex(' '));
        QCOMPARE(sim_bytes().toHex(' '), module.toHex(' '));
        QVERIFY(scripted.messages.isEmpty());
        verify_idle();
    }

    // A close of the window while the read before waits for a silent module: the write ends
    // quietly, nothing is written, and the window closes.
    void close_during_read_before() {
        sim->config.fault = SimModule::Config::Fault::SilentAfterCommand;
        // Holds the exchange at the read request, so that the close is certain to arrive while the
        // read is pending and not before or after it.
        const auto read_received = hold_at_request(0x04);
        window->config().cmd_konfiguration_uebertragen_Click();
        QVERIFY(QTest::qWaitFor([&read_received] { return read_received->load(); }, 30000));
        // The close has to come before release_link(); the other way round the read could run out
        // first and end as an ordinary failure with a box.
        window->close();
        release_link();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
        QVERIFY(link_idle(*window));
        QCOMPARE(sim->received.toHex(' '), (kIdentify + kRead).toHex(' '));
        QCOMPARE(sim->config.writes, 0);
        QVERIFY(scripted.messages.isEmpty());
        QVERIFY(scripted.previews.isEmpty());
        QVERIFY(!window->link().port_open());
    }

    // Cancel with "Don't ask again" checked stores nothing: the next write asks again.
    void cancel_keeps_asking() {
        edit_page();
        // Only one answer is queued: the first write is cancelled, the second gets the default
        // answer Write. That gives two previews but one write.
        scripted.preview_answers = {{false, true}};
        window->config().cmd_konfiguration_uebertragen_Click();
        QVERIFY(link_idle(*window));
        window->config().cmd_konfiguration_uebertragen_Click();
        QVERIFY(link_idle(*window));
        QCOMPARE(scripted.previews.size(), 2);
        QCOMPARE(ini_read(program->filePath(QStringLiteral("quillon.ini")), QStringLiteral("CONFIG"),
                          QStringLiteral("CONFIRM_WRITE")),
                 QString());
        QCOMPARE(sim->config.writes, 1);
    }
};

// This test shows a real window and needs a QApplication, which the guiless variant would not
// create.
QTEST_MAIN(TestConfigCheckedWrite)
#include "test_config_checked_write.moc"
