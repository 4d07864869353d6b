// Closing the main window while a module exchange waits (a configuration read or write on a module
// that went silent, a port search, diagnostics running with a recording): the exchange is
// cancelled, the program shows no further message, writes its settings once and its event loop
// returns with exit code 0; a recording holds whole frames with a stamp each. A firmware update
// waiting for its banner or an acknowledgement is never broken off: the close is refused with a
// status text, and a close after the update's end ends the program.
//
// The program runs as a process of its own (the close_driver stand-in for main(): the same window
// and event loop, its message boxes logged on stdout instead of shown, actions read from stdin),
// its port 1 leading to a simulated module of this test.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/frm_main.h"
#include "diagnostics/values/recording.h"
#include "platform/ini_file.h"
#include "sim/sim_module.h"

namespace {
constexpr quint8 kIdentify = 0x01;
constexpr quint8 kWrite = 0x03;
constexpr quint8 kRead = 0x04;
constexpr quint8 kPoll = 0x02;
constexpr quint8 kBootloader = 0x10;
constexpr int kFrame = 256;
// How long a wait for the program's next step may take before the test calls it a hang: generous, for
// a loaded machine; each wait ends at its event.
constexpr int kEventLimitMs = 60000;

enum class Case {
    ReadSilent,
    WriteSilent,
    SearchSilent,
    BannerSilent,
    AckSilent,
    Diagnostics,
    DiagnosticsSilent
};
}  // namespace
Q_DECLARE_METATYPE(Case)

class TestFaultsClose : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> folder;  // a fresh program folder for every case
    std::unique_ptr<SimModule> sim;
    std::unique_ptr<QProcess> program;
    QByteArray output;
    QList<qint64> request_ns;  // when the module received each request (steady clock)

    static qint64 steady_ns() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // When the program did its first close (its "CLOSING" line), on the steady clock.
    qint64 closing_ns() const {
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith("CLOSING ")) return line.mid(8).toLongLong();
        return 0;
    }

    QString ini() const { return folder->filePath(QStringLiteral("quillon.ini")); }
    void setting(const QString& section, const QString& key, const QString& value) const {
        ini_write(ini(), section, key, value);
    }
    void say(const QByteArray& command) { program->write(command + '\n'); }
    int count_received(quint8 code) const {
        int n = 0;
        for (const SimRequest& request : sim->requests) n += request.code == code ? 1 : 0;
        return n;
    }

    bool start_program() {
        program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program->setProcessEnvironment(environment);
        program->setProcessChannelMode(QProcess::SeparateChannels);
        connect(program.get(), &QProcess::readyReadStandardOutput, this,
                [this] { output += program->readAllStandardOutput(); });
        program->start(QStringLiteral(CLOSE_DRIVER), {folder->path()});
        return program->waitForStarted(10000);
    }
    // Waits for the program to end (a generous limit: it catches a hang, it does not time it).
    bool ended() {
        const bool done =
            QTest::qWaitFor([this] { return program->state() == QProcess::NotRunning; }, kEventLimitMs);
        output += program->readAllStandardOutput();
        qInfo("%s", output.constData());
        return done;
    }
    QList<QByteArray> boxes(const QByteArray& prefix) const {
        QList<QByteArray> found;
        for (const QByteArray& line : output.split('\n'))
            if (line.startsWith(prefix)) found.append(line);
        return found;
    }

private slots:
    void init() {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        for (const QString& language : {QStringLiteral("Deutsch"), QStringLiteral("English")}) {
            QString source = QStringLiteral(QUILLON_PROGRAM_DIR "/") + language + QStringLiteral(".lang");
            if (!QFile::exists(source))
                source = QStringLiteral(QUILLON_SOURCE_DIR "/resources/lang/") + language +
                         QStringLiteral(".lang");
            QVERIFY(QFile::copy(source, folder->filePath(language + QStringLiteral(".lang"))));
        }
        setting(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), QStringLiteral("English"));
        setting(QStringLiteral("UPDATES"), QStringLiteral("MODE"), QStringLiteral("1"));
        setting(QStringLiteral("FILES"), QStringLiteral("LASTFILE"), QString());
        setting(QStringLiteral("MAKER"), QStringLiteral("HOST"), QStringLiteral("127.0.0.1:1"));
        for (int n = 1; n <= 32; ++n)
            setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_%1").arg(n),
                    folder->filePath(QStringLiteral("no-tty%1").arg(n)));
        setting(QStringLiteral("RS232"), QStringLiteral("PORT"), QStringLiteral("1"));
        setting(QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("1"));
        // The faults here hit the bare write exchange; the checked write has its own test.
        setting(QStringLiteral("CONFIG"), QStringLiteral("CHECKED_WRITE"), QStringLiteral("0"));

        sim = std::make_unique<SimModule>();
        sim->paced = false;
        // The module's own restart before the banner (300 ms): the update drops what arrives in the
        // first 50 ms after its request as stale, and a shorter restart would race that on a loaded
        // machine.
        request_ns.clear();
        connect(sim.get(), &SimModule::requestReceived, this, [this] { request_ns << steady_ns(); });
        QVERIFY(sim->start());
        const QString link = folder->filePath(QStringLiteral("tty-sim"));
        QVERIFY(QFile::link(sim->device_path(), link));
        setting(QStringLiteral("RS232"), QStringLiteral("DEVICE_1"), link);
        output.clear();
    }

    void cleanup() {
        // What the program said, for a case that failed before it ended.
        if (QTest::currentTestFailed() && program) {
            output += program->readAllStandardOutput();
            qInfo("%s", output.constData());
        }
        if (program && program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(5000);
        }
        program.reset();
        sim.reset();
        folder.reset();
    }

    void close_while_waiting_data() {
        QTest::addColumn<Case>("which");
        QTest::addColumn<QByteArray>("close");  // close: QWidget::close(), exit: the Exit menu entry
        const std::pair<Case, const char*> cases[] = {
            {Case::ReadSilent, "configuration read, module silent"},
            {Case::WriteSilent, "configuration write, module silent after the command"},
            {Case::SearchSilent, "port search, module silent"},
            {Case::BannerSilent, "firmware update, no banner"},
            {Case::AckSilent, "firmware update, no acknowledgement before block 3"},
            {Case::Diagnostics, "diagnostics with a recording"},
            {Case::DiagnosticsSilent, "diagnostics, module silent on a poll"},
        };
        for (const auto& [which, name] : cases) {
            QTest::addRow("%s (close)", name) << which << QByteArray("close");
            QTest::addRow("%s (exit menu)", name) << which << QByteArray("exit");
        }
    }

    void close_while_waiting() {
        QFETCH(Case, which);
        QFETCH(QByteArray, close);
        QVERIFY(start_program());
        const QString recording = folder->filePath(QStringLiteral("recording.dat"));

        switch (which) {
            case Case::ReadSilent:
                sim->answers[kRead] = QByteArray();
                say("read");
                QTRY_VERIFY_WITH_TIMEOUT(count_received(kRead) == 1, kEventLimitMs);
                break;
            case Case::WriteSilent:
                sim->config.fault = SimModule::Config::Fault::SilentAfterCommand;
                say("write");
                QTRY_VERIFY_WITH_TIMEOUT(count_received(kWrite) == 1, kEventLimitMs);
                break;
            case Case::SearchSilent:
                sim->silent = true;
                say("search");
                QTRY_VERIFY_WITH_TIMEOUT(count_received(kIdentify) == 1, kEventLimitMs);
                break;
            // The update's waits end by their own time limits (the banner's, the acknowledgement's 1 s):
            // the program closes at the update's step itself, not when this test has seen the
            // module get there, which a loaded machine may delay past those limits.
            case Case::BannerSilent:
                sim->bootloader.fault = SimModule::Bootloader::Fault::Silent;
                say("when bootloader " + close);
                say("firmware");
                QTRY_VERIFY_WITH_TIMEOUT(count_received(kBootloader) == 1, kEventLimitMs);
                break;
            case Case::AckSilent:
                sim->bootloader.fault = SimModule::Bootloader::Fault::NoAckAtBlock;
                sim->bootloader.fault_block = 3;
                say("when block 3 " + close);
                say("firmware");
                QTRY_VERIFY_WITH_TIMEOUT(sim->bootloader.blocks.size() == 3, kEventLimitMs);
                break;
            case Case::Diagnostics:
                say("diag");
                QTRY_VERIFY_WITH_TIMEOUT(count_received(kPoll) >= 3, kEventLimitMs);
                say("record");
                QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() >= 4 * kFrame, kEventLimitMs);
                break;
            case Case::DiagnosticsSilent:
                say("diag");
                QTRY_VERIFY_WITH_TIMEOUT(count_received(kPoll) >= 3, kEventLimitMs);
                sim->answers[kPoll] = QByteArray();
                QTRY_VERIFY_WITH_TIMEOUT(sim->diagnostics.polls >= 0 && sim->answers.contains(kPoll), 1000);
                break;
        }
        const bool update = which == Case::BannerSilent || which == Case::AckSilent;
        if (!update) say(close);
        if (update) {
            // An update is never broken off: the close is kept with a status text, the update
            // goes on to its own end (here its failure), which drops the close and says so; the
            // user closes again.
            QTRY_VERIFY_WITH_TIMEOUT(output.contains("CLOSE-REFUSED"), kEventLimitMs);
            QVERIFY(output.contains("STATUS " + ExchangeGate::close_after_update_text().toUtf8()));
            QTRY_VERIFY_WITH_TIMEOUT(output.contains("EXCHANGE-ENDED"), kEventLimitMs);
            QTRY_VERIFY_WITH_TIMEOUT(output.contains("STATUS " + ExchangeGate::close_dropped_text().toUtf8()),
                                     kEventLimitMs);
            QCOMPARE(program->state(), QProcess::Running);
            QVERIFY(!output.contains("CLOSE-ACCEPTED"));
            say(close);
        }

        QVERIFY2(ended(), "the program still runs after the close");
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);

        const QList<QByteArray> lines = output.split('\n');
        // The event loop returned: the program ended by the window's close, not by an exit call.
        QVERIFY(lines.contains("EXEC-RETURNED 0"));
        // A cancelled exchange shows no failure box.
        if (!update)
            for (const QByteArray& line : lines)
                QVERIFY2(!line.startsWith("BOX after-close"), line.constData());
        // One close accepted: the settings are written once.
        QCOMPARE(lines.count("CLOSE-ACCEPTED"), 1);
        // The first close waited for the exchange's end (or was refused during the update).
        QCOMPARE(lines.count("CLOSE-REFUSED"), 1);
        if (!update) QVERIFY(!output.contains("STATUS " + ExchangeGate::close_after_update_text().toUtf8()));
        // Nothing more was sent to the module after the close than what was already under way.
        // (Counted from the moment the program did the first close, on the clock both processes share:
        // polls go on while a loaded machine passes the close on to the program.)
        const qint64 closed_ns = closing_ns();
        QVERIFY(closed_ns > 0);
        const qsizetype after_close = std::count_if(request_ns.cbegin(), request_ns.cend(),
                                                    [closed_ns](qint64 t) { return t > closed_ns; });
        QVERIFY2(after_close <= 1,
                 qPrintable(QStringLiteral("%1 requests after the close").arg(after_close)));

        // The settings file: whole, written by the close, no temporary file left beside it.
        QCOMPARE(ini_read(ini(), QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE")),
                 QStringLiteral("English"));
        for (const QString& name : QDir(folder->path()).entryList(QDir::Files))
            QVERIFY2(!name.startsWith(QStringLiteral("quillon.ini.")), qPrintable(name));

        if (which == Case::Diagnostics) {
            // Whole frames, and a stamp for each, rising.
            const qint64 size = QFileInfo(recording).size();
            QVERIFY(size >= 4 * kFrame);
            QCOMPARE(size % kFrame, 0);
            QFile times(time_file_path(recording));
            QVERIFY(times.open(QIODevice::ReadOnly));
            const QByteArray stamps = times.readAll();
            QCOMPARE(stamps.size(), size / kFrame * 4);
            quint32 previous = 0;
            for (qsizetype i = 0; i < stamps.size(); i += 4) {
                const quint32 stamp = qFromLittleEndian<quint32>(stamps.constData() + i);
                QVERIFY(stamp >= previous);
                previous = stamp;
            }
        }
    }

    // Unsaved changes while a read waits on a silent module: the question comes first; No ends the
    // program with nothing more shown, Cancel keeps it running (the read then ends as it would have,
    // with its error) and a later close ends it normally.
    void question_while_waiting_data() {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("No: the program ends") << false;
        QTest::newRow("Cancel: the program runs on") << true;
    }

    void question_while_waiting() {
        QFETCH(bool, cancel);
        QVERIFY(start_program());
        sim->answers[kRead] = QByteArray();
        say("read");
        QTRY_VERIFY_WITH_TIMEOUT(count_received(kRead) == 1, kEventLimitMs);
        say("changed");
        if (cancel) say("cancel");
        say("close");
        if (cancel) {
            // The read goes on to its time limit and reports it; the program still runs.
            QTRY_VERIFY_WITH_TIMEOUT(output.contains("EXCHANGE-ENDED"), kEventLimitMs);
            QTRY_COMPARE_WITH_TIMEOUT(boxes("BOX ").size(), 2, kEventLimitMs);
            QCOMPARE(program->state(), QProcess::Running);
            QCOMPARE(boxes("BOX after-close").size(), 1);  // the question only
            QCOMPARE(boxes("BOX ").size(), 2);             // and the read's own error
            say("close");
        }
        QVERIFY2(ended(), "the program still runs after the close");
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        QCOMPARE(boxes("BOX after-close").size(), cancel ? 2 : 1);  // one question for every close
        QCOMPARE(int(output.count("CLOSE-ACCEPTED")), 1);
        QVERIFY(output.contains("EXEC-RETURNED 0"));
        QCOMPARE(ini_read(ini(), QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE")),
                 QStringLiteral("English"));
    }
};

QTEST_MAIN(TestFaultsClose)
#include "test_faults_close.moc"
