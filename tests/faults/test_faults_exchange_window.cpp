// The window while an exchange with the module runs on the link thread: what the user does in
// the meantime (keys, a close, a second exchange, the upload's box) neither stalls nor breaks
// it. The real window offscreen, its boxes answered by script, the simulated module on a
// pseudo-terminal.
#include <QFileInfo>
#include <QLabel>
#include <QMutex>

#include "app/project_upload.h"
#include "diagnostics/diagnostics_page.h"
#include "diagnostics/values/recording.h"
#include "fault_rig.h"
#include "firmware/firmware_image.h"
#include "link/module_connection.h"
#include "tests/app/window_controls.h"

namespace {
int count_requests(const SimModule& sim, quint8 code) {
    int n = 0;
    for (const SimRequest& request : sim.requests) n += request.code == code ? 1 : 0;
    return n;
}
}  // namespace

class TestFaultsExchangeWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<FaultRig> rig;

private slots:
    void init() { rig = std::make_unique<FaultRig>(); }
    void cleanup() { rig.reset(); }

    // Something the user does while block 3 of an update has just been acknowledged: nothing
    // opens or switches, a close and a transfer request are refused with the update's text, and
    // the update sends the whole image.
    void during_update_data() {
        QTest::addColumn<QString>("doing");
        QTest::addColumn<bool>("refused_with_text");
        QTest::newRow("F10") << "F10" << false;
        QTest::newRow("F6") << "F6" << false;
        QTest::newRow("F12") << "F12" << false;
        QTest::newRow("F5") << "F5" << false;  // the menus are locked: nothing at all
        QTest::newRow("close") << "close" << true;
    }
    void during_update() {
        QFETCH(QString, doing);
        QFETCH(bool, refused_with_text);
        SimModule& sim = rig->new_sim();
        frm_main& window = *rig->window;
        window.set_status(QStringLiteral("before"));
        bool done = false;
        QString status_after;
        int page_after = -1;
        bool visible_after = false;
        bool started_after = true;
        qsizetype boxes_after = -1;
        std::function<void()> user_acts;
        bool running_at_block_3 = false;
        connect(
            &sim, &SimModule::sent, &sim,
            [&] {
                if (done || sim.bootloader.blocks.size() != 3) return;
                done = true;
                rig->in_window([&] { user_acts(); });
            },
            Qt::DirectConnection);
        const auto user_acts_now = [&] {
            running_at_block_3 = window.firmware().firmware_update_running();
            if (doing == QLatin1String("close")) {
                window.close();
            } else {
                const int key = doing == QLatin1String("F10")   ? Qt::Key_F10
                                : doing == QLatin1String("F6")  ? Qt::Key_F6
                                : doing == QLatin1String("F12") ? Qt::Key_F12
                                                                : Qt::Key_F5;
                QTest::keyClick(&window, Qt::Key(key));
            }
            status_after = window.status();
            page_after = window.active_page();
            visible_after = window.isVisible();
            started_after = window.web().upload_running() || window.diagnostics().diagnostics_owns_link();
            boxes_after = rig->dialogs.messages.size();
        };
        user_acts = user_acts_now;
        rig->act(Action::Firmware);

        QVERIFY(done);
        QVERIFY(running_at_block_3);
        QCOMPARE(page_after, 2);
        QVERIFY(visible_after);
        QVERIFY(!started_after);
        QCOMPARE(boxes_after, 0);
        if (refused_with_text && doing == QLatin1String("close"))
            QCOMPARE(status_after, ExchangeGate::close_after_update_text());  // kept for the update's end
        else if (refused_with_text)
            QCOMPARE(status_after, ExchangeGate::update_running_text());
        else
            QVERIFY(status_after != ExchangeGate::update_running_text());

        // The update ran to its end, byte for byte.
        const FirmwareImage image = FirmwareImage::built_in(FirmwareImage::kInfraredResource);
        QCOMPARE(sim.bootloader.header, image.header());
        QCOMPARE(sim.bootloader.blocks.size(), 416);
        for (int i = 0; i < 416; ++i)
            QVERIFY2(sim.bootloader.blocks[i] == image.block(qint64(i) * FirmwareImage::kBlockBytes),
                     qPrintable(QStringLiteral("block %1").arg(i)));
        QCOMPARE(window.firmware().last_outcome(), FirmwareTransfer::Outcome::Succeeded);
        if (doing == QLatin1String("close")) {
            // The update ended well: the kept close closes the window.
            QTRY_VERIFY(!window.isVisible());
            QVERIFY(rig->dialogs.messages.isEmpty());
            return;
        }
        QCOMPARE(window.active_page(), 2);
        QVERIFY(!window.web().upload_running());
        QVERIFY(rig->dialogs.messages.isEmpty());
        QCOMPARE(count_requests(sim, 0x02), 0);
        QVERIFY(window.isVisible());
        rig->check_after();

        // Once the update has ended, a close closes.
        window.close();
        QVERIFY(!window.isVisible());
    }

    // A key that asks for another exchange while one waits for the module's reply: refused with
    // the status text, the page stays, nothing reaches the module, the running exchange succeeds.
    void second_exchange_refused_data() {
        QTest::addColumn<Action>("action");
        QTest::addColumn<int>("key");
        const std::pair<Action, const char*> actions[] = {{Action::Read, "read"}, {Action::Write, "write"}};
        const std::pair<int, const char*> keys[] = {{Qt::Key_F6, "F6"}, {Qt::Key_F12, "F12"}};
        for (const auto& [action, action_name] : actions) {
            for (const auto& [key, key_name] : keys)
                QTest::addRow("%s, %s", action_name, key_name) << action << key;
        }
    }
    void second_exchange_refused() {
        QFETCH(Action, action);
        QFETCH(int, key);
        SimModule& sim = rig->new_sim();
        frm_main& window = *rig->window;
        const int writes = sim.config.writes;
        QString status_after;
        int page_after = -1;
        const quint8 code = action == Action::Read ? 0x04 : 0x03;
        rig->on_request(code, 1, [&] {
            rig->in_window([&] {
                QTest::keyClick(&window, Qt::Key(key));
                status_after = window.status();
                page_after = window.active_page();
            });
        });
        rig->act(action);

        QCOMPARE(status_after, ExchangeGate::exchange_running_text());
        QCOMPARE(page_after, 0);
        QCOMPARE(count_requests(sim, 0x02), 0);
        QVERIFY(!window.diagnostics().diagnostics_running());
        QVERIFY2(rig->dialogs.messages.isEmpty(), qPrintable(rig->dialogs.messages.value(0).text));
        if (action == Action::Write) QCOMPARE(sim.config.writes, writes + 1);
        QCOMPARE(window.status(), window.text(action == Action::Read ? 46 : 126));
        rig->check_after();
    }

    // F10 while diagnostics poll: while the upload's verdict box is open, the polls go on at the
    // rate they had before it (on the link's clock: virtual time on the double).
    void upload_box_during_diagnostics() {
        SimModule& sim = rig->new_sim();
        frm_main& window = *rig->window;
        // The answered polls and the link clock's time of the last one, as the module saw them.
        struct Polls {
            QMutex mutex;
            int count = 0;
            qint64 last_ns = 0;
        };
        auto polls = std::make_shared<Polls>();
        sim.diagnostics.on_poll = [&sim, polls](SimModule::Diagnostics&, const SimRequest&) {
            QMutexLocker lock(&polls->mutex);
            ++polls->count;
            polls->last_ns = sim.now_ns();
        };
        const auto seen = [polls] {
            QMutexLocker lock(&polls->mutex);
            return std::pair<int, qint64>(polls->count, polls->last_ns);
        };
        // Polls per second of the link's clock while `n` more polls are answered (-1: they are not).
        const auto rate = [&seen](int n) {
            const auto [count, start_ns] = seen();
            if (!QTest::qWaitFor([&] { return seen().first >= count + n; }, 30000)) return -1.0;
            const auto [count_after, end_ns] = seen();
            return end_ns > start_ns ? (count_after - count) * 1e9 / double(end_ns - start_ns) : -1.0;
        };
        QTest::keyClick(&window, Qt::Key_F6);
        QTRY_VERIFY_WITH_TIMEOUT(window.diagnostics().diagnostics_running(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(seen().first >= 5, 30000);
        const double before = rate(30);

        double during = -2;
        bool polling_while_open = false;
        rig->dialogs.while_open = [&](const QString& text) {
            if (!text.startsWith(QLatin1String(kUploadErrorText))) return;  // the reason follows
            polling_while_open = window.diagnostics().diagnostics_running();
            during = rate(30);
        };
        QTest::keyClick(&window, Qt::Key_F10);
        QTRY_VERIFY_WITH_TIMEOUT(during > -2, 30000);
        QVERIFY(polling_while_open);
        QVERIFY2(before > 0 && during * 10 >= before * 6,
                 qPrintable(QStringLiteral("%1 polls a second before the box, %2 while it was open")
                                .arg(before)
                                .arg(during)));
        QVERIFY(window.diagnostics().diagnostics_running());
        QCOMPARE(window.diagnostics().run().health.timeouts, quint64(0));

        QTest::keyClick(&window, Qt::Key_F6);
        rig->check_after();
    }

    // A close while an exchange waits for a silent module: the exchange is cancelled, no box
    // follows, the settings are written, a recording holds whole frames with a stamp each, and
    // the window really closes while this process goes on.
    void close_during_exchange_data() {
        QTest::addColumn<QString>("exchange");
        for (const char* exchange : {"read", "write", "search", "diagnostics with a recording"})
            QTest::newRow(exchange) << QString::fromLatin1(exchange);
    }
    void close_during_exchange() {
        QFETCH(QString, exchange);
        SimModule& sim = rig->new_sim();
        frm_main& window = *rig->window;
        // The close writes the window's language back: the key is taken out of the file meanwhile
        // (a key the file holds is written only when the window changed it).
        {
            QFile ini(rig->path(QStringLiteral("quillon.ini")));
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QByteArray bytes = ini.readAll();
            ini.close();
            QVERIFY(bytes.contains("LANGUAGE=English\r\n"));
            bytes.replace("LANGUAGE=English\r\n", "");
            QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(bytes);
        }
        const QString recording = rig->path(QStringLiteral("closing.dat"));
        bool visible_after_close = false;
        const auto close_now = [&] {
            window.close();
            visible_after_close = window.isVisible();
        };
        const auto close_from_module = [&] { rig->in_window(close_now); };
        if (exchange == QLatin1String("read")) {
            sim.answers[0x04] = QByteArray();
            rig->on_request(0x04, 1, close_from_module);
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        } else if (exchange == QLatin1String("write")) {
            sim.config.fault = SimModule::Config::Fault::SilentAfterCommand;
            rig->on_request(0x03, 1, close_from_module);
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_uebertragen"), Qt::LeftButton);
        } else if (exchange == QLatin1String("search")) {
            sim.silent = true;
            rig->on_request(0x01, 1, close_from_module);
            control<QComboBox>(window, "cmb_port")->setCurrentIndex(0);
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        } else {
            QTest::keyClick(&window, Qt::Key_F6);
            QTRY_VERIFY_WITH_TIMEOUT(window.diagnostics().diagnostics_running(), 30000);
            rig->dialogs.file_answers << recording;
            QTest::mouseClick(window.diagnostics().page().cmd_diagnose_record, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(recording).size() >= 4 * 256, 30000);
            close_now();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
        QVERIFY(visible_after_close);  // it waited for the exchange's end
        rig->wait_idle();
        QVERIFY(!window.link().port_open());
        QVERIFY2(rig->dialogs.messages.isEmpty(), qPrintable(rig->dialogs.messages.value(0).text));
        QCOMPARE(ini_read(rig->path(QStringLiteral("quillon.ini")), QStringLiteral("SETTINGS"),
                          QStringLiteral("LANGUAGE")),
                 QStringLiteral("English"));
        if (exchange.startsWith(QLatin1String("diagnostics"))) {
            const qint64 size = QFileInfo(recording).size();
            QCOMPARE(size % 256, 0);
            QCOMPARE(QFileInfo(time_file_path(recording)).size(), size / 256 * 4);
        }
        rig->check_after();
    }

    // Without [FIRMWARE] ALLOW_PLACEHOLDER=1 the built-in placeholder images go to no module: the
    // update button is refused with the text before anything is sent, and a module with other
    // firmware gets an information box instead of the offer.
    void placeholder_refused_data() {
        QTest::addColumn<bool>("mismatch");
        QTest::newRow("update button") << false;
        QTest::newRow("other firmware on a read") << true;
    }
    void placeholder_refused() {
        QFETCH(bool, mismatch);
        if (!FirmwareImage::built_in_are_placeholders()) QSKIP("the built-in images are real");
        rig->setting(QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"), QStringLiteral("0"));
        SimModule& sim = rig->new_sim();
        frm_main& window = *rig->window;
        rig->dialogs.accept_update = true;  // a Yes, had there been a question
        const QByteArray version = mismatch ? QByteArray("V0.99a") : sim.firmware_version;
        if (mismatch) {
            sim.firmware_version = "V0.99a";
            rig->act(Action::Read);
            QCOMPARE(rig->dialogs.messages.size(), 1);
            const ScriptedDialogs::Message& box = rig->dialogs.messages[0];
            QCOMPARE(box.buttons, MsgButtons::Ok);
            QVERIFY2(box.text.contains(QStringLiteral("V0.99a")) &&
                         box.text.contains(ProgramVersion{}.text()) &&
                         box.text.contains(ModuleConnection::no_firmware_text()),
                     qPrintable(box.text));
        } else {
            rig->act(Action::Firmware);
            QCOMPARE(window.status(), ModuleConnection::no_firmware_text());
            QVERIFY(control<QLabel>(window, "lab_firmware")
                        ->text()
                        .contains(ModuleConnection::no_firmware_text()));
            QCOMPARE(window.firmware().last_outcome(), FirmwareTransfer::Outcome::PlaceholderRefused);
        }
        QVERIFY(!rig->received(0x10));
        QVERIFY(sim.bootloader.header.isEmpty());
        QCOMPARE(sim.firmware_version, version);
        rig->check_after();
    }
};

QTEST_MAIN(TestFaultsExchangeWindow)
#include "test_faults_exchange_window.moc"
