/*
 * Tests how a project file is uploaded over HTTP, from the exact bytes of the multipart request to
 * the verdict box in the main window. A loopback server lives on the test's own thread and needs
 * its event loop, so the blocking calls run on a worker thread through beside_the_server, while
 * the window tests start the upload and keep the loop turning with QTRY waits. Rows of data pair a
 * scripted server answer with the verdict text expected for it. The last tests drive the window
 * itself: what it sends, that it stays responsive, that a second upload is refused while one runs,
 * and that closing it ends the request early.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <optional>
#include <thread>

#include "app/frm_main.h"
#include "app/project_upload.h"
#include "app/web_controller.h"
#include "common/scripted_host.h"
#include "common/translations.h"
#include "loopback_http_server.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "tests/app/window_controls.h"

namespace {

// Holds each byte from 0 to 255 once, so NUL, CR and LF must all survive the upload; code that
// treated the file as text or as a C string would change or cut it. With the 23 bytes of project
// text the result is 279 bytes long.
QByteArray all_byte_values() {
    QByteArray bytes;
    for (int value = 0; value < 256; ++value) bytes.append(char(value));
    return bytes + "\r\n[PROJECT]\r\nCV000=12\r\n";
}

// WriteOnly without Text truncates an existing file and keeps "\r\n" exactly as given. The QFile
// destructor closes and flushes on return, so the bytes are on disk before the caller starts an
// upload.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs `call` on a thread of its own (a request blocks its caller) while this thread serves the
// loopback server.
template <typename Call>
auto beside_the_server(Call call) {
    // An optional lets the worker fill in the result later, without the result type needing a
    // default constructor.
    std::optional<decltype(call())> result;
    std::atomic_bool done{false};
    std::thread worker([&] {
        result = call();
        done = true;
    });
    // Waiting this way processes events, which the server needs in order to accept and answer; a
    // plain join here would leave the request without a reply.
    QTest::qWaitFor([&] { return done.load(); }, 120000);
    // The join guarantees that the worker has finished writing the result before it is read below,
    // and that the captured locals outlive the thread.
    worker.join();
    return *result;
}

// Short bounds: a silent server must not hold the test for a minute.
const HttpLimits kTestLimits{2'000, 2'000, 1 << 20};

// The window on a folder of its own, uploading to `server`, its boxes answered by script, with a
// stored project to send.
struct UploadWindow {
    // host_set is declared last, so its initializer runs when the window already exists and can
    // name its settings file. HOST is therefore written after the window's construction, and the
    // tests depend on it being read later than that.
    explicit UploadWindow(const LoopbackHttpServer& server)
        : host_set(ini_write(window.settings_path(), QStringLiteral("MAKER"), QStringLiteral("HOST"),
                             server.host())) {
        window.set_dialogs(&dialogs);
        window.project().project_save(dir.filePath(QStringLiteral("stored.qo-kest")));
    }
    // The order of these members matters: the window is built on the folder's path and is given a
    // pointer to the dialogs, so both are declared before it and are destroyed after it.
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    frm_main window{dir.path()};
    bool host_set;
};

}  // namespace

// Qt Test runs each private slot as a test and feeds a slot from the one of the same name ending
// in _data. Tests that need a server build their own, so connection counts start afresh.
class TestUpload : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots, so the environment is changed before any
    // request is made.
    void initTestCase() {
        // The loopback server must be reached directly, not through a proxy of the machine.
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) qunsetenv(name);
    }

    void request_goes_out_byte_for_byte() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mein projekt.qo-kest"));
        const QByteArray content = all_byte_values();
        QVERIFY(write_file(path, content));
        LoopbackHttpServer server;
        server.answer = LoopbackHttpServer::http_answer("***OK*** danke");

        // The old text proves that the reply replaces the contents of the string and is not
        // appended to them.
        QString reply = QStringLiteral("left over");
        QVERIFY(beside_the_server([&] {
            return http_post_file(server.host(), QString::fromLatin1(kUploadPath), path, QString(), QString(),
                                  reply);
        }));
        QCOMPARE(reply, QStringLiteral("***OK*** danke"));

        const QList<QByteArray> lines = server.header_lines();
        QCOMPARE(lines.first(),
                 QByteArray("POST /modellbau/service/projekt_upload/projekt_upload.php HTTP/1.0"));
        const QList<QByteArray> headers = lines.mid(1);
        QVERIFY(headers.contains("Content-Type: multipart/form-data, boundary=AaB03x"));
        QVERIFY(headers.contains("Host: " + server.host().toLatin1()));
        QVERIFY(headers.contains("User-Agent: test_upload"));
        QVERIFY(headers.contains("Pragma: no-cache"));
        // Counting without regard to case catches a second Content-Type header that a plain
        // contains() would miss.
        int content_types = 0;
        for (const QByteArray& header : headers) {
            if (header.toLower().startsWith("content-type:")) ++content_types;
            QVERIFY2(!header.toLower().startsWith("accept:"), header.constData());
        }
        QCOMPARE(content_types, 1);

        // The file part carries the whole path as it was passed in, not just the file name, in the
        // local 8-bit encoding. An empty field shows as two empty lines: the first ends the part's
        // headers, the second is the empty value with its line end. Nothing follows the closing
        // boundary, not even a line end.
        const QByteArray expected =
            "--AaB03x\r\n"
            "Content-Disposition: form-data; name=\"datei\"; filename=\"" +
            path.toLocal8Bit() +
            "\"\r\n"
            "Content-Transfer-Encoding: binary\r\n"
            "Content-Type: application/octet-stream\r\n"
            "\r\n" +
            content +
            "\r\n"
            "--AaB03x\r\n"
            "Content-Disposition: form-data; name=\"variable1\"\r\n"
            "\r\n"
            "\r\n"
            "--AaB03x\r\n"
            "Content-Disposition: form-data; name=\"variable2\"\r\n"
            "\r\n"
            "\r\n"
            "--AaB03x--";
        QCOMPARE(server.body(), expected);
        // The 286 bytes are the fixed framing: 146 before the content, not counting the path, and
        // 140 after it. Any change to the boundary, field names or part headers changes this
        // number.
        QCOMPARE(server.body().size(), content.size() + path.toLocal8Bit().size() + 286);
        QVERIFY(headers.contains("Content-Length: " + QByteArray::number(expected.size())));
    }

    // Builds the body directly, without a server, with values that are not empty, so that a value
    // put on the wrong side of the empty line would show.
    void field_values_follow_their_empty_line() {
        const QByteArray body =
            multipart_body(QStringLiteral("a.qo-kest"), "x", QStringLiteral("eins"), QStringLiteral("zwei"));
        QVERIFY(body.contains("name=\"variable1\"\r\n\r\neins\r\n--AaB03x\r\n"));
        QVERIFY(body.endsWith("name=\"variable2\"\r\n\r\nzwei\r\n--AaB03x--"));
    }

    void upload_outcome_data() {
        QTest::addColumn<QString>("server_kind");  // "answer", "silent", "refused"
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("project");  // "file", "none" (no path yet), "missing"
        QTest::addColumn<QString>("verdict");

        // With 2045 bytes in front, the marker fills body offsets 2045 to 2052 and so straddles
        // offset 2048. A search that looked at each block separately could miss it.
        const QByteArray filler(2045, 'x');
        QTest::newRow("marker alone") << "answer" << LoopbackHttpServer::http_answer("***OK***") << "file"
                                      << "Upload OK";
        QTest::newRow("marker inside other text")
            << "answer" << LoopbackHttpServer::http_answer("Danke!<br>***OK***<br>bis bald") << "file"
            << "Upload OK";
        QTest::newRow("marker across reply chunks")
            << "answer" << LoopbackHttpServer::http_answer(filler + "***OK***" + QByteArray(3000, 'y'))
            << "file"
            << "Upload OK";
        QTest::newRow("marker in lower case")
            << "answer" << LoopbackHttpServer::http_answer("***ok***") << "file"
            << "Upload Error!";
        QTest::newRow("script message")
            << "answer" << LoopbackHttpServer::http_answer("Fehler: Datei zu gross") << "file"
            << "Upload Error!";
        QTest::newRow("empty reply") << "answer" << LoopbackHttpServer::http_answer("") << "file"
                                     << "Upload Error!";
        // The marker comes after 3 MiB of filler, three times the 1 << 20 in kTestLimits, so the
        // verdict is a failure although the server did send the marker.
        QTest::newRow("huge reply") << "answer"
                                    << LoopbackHttpServer::http_answer(QByteArray(3 << 20, 'z') + "***OK***")
                                    << "file"
                                    << "Upload Error!";
        QTest::newRow("server never answers") << "silent" << QByteArray() << "file"
                                              << "Upload Error!";
        QTest::newRow("connection refused") << "refused" << QByteArray() << "file"
                                            << "Upload Error!";
        // In this row and the next the server would answer with the marker, so the failure can
        // only come from the project file.
        QTest::newRow("project without a file")
            << "answer" << LoopbackHttpServer::http_answer("***OK***") << "none"
            << "Upload Error!";
        QTest::newRow("file cannot be read")
            << "answer" << LoopbackHttpServer::http_answer("***OK***") << "missing"
            << "Upload Error!";
    }
    void upload_outcome() {
        QFETCH(QString, server_kind);
        QFETCH(QByteArray, answer);
        QFETCH(QString, project);
        QFETCH(QString, verdict);

        QTemporaryDir dir;
        QString path;
        // "none" matches neither branch and leaves the path empty, while "missing" names a file
        // that is never created in a folder that exists.
        if (project == QLatin1String("file")) {
            path = dir.filePath(QStringLiteral("p.qo-kest"));
            QVERIFY(write_file(path, "[PROJECT]\r\nCV000=1\r\n"));
        } else if (project == QLatin1String("missing")) {
            path = dir.filePath(QStringLiteral("gone.qo-kest"));
        }
        LoopbackHttpServer server;
        server.answer = answer;
        server.silent = server_kind == QLatin1String("silent");
        // The host is taken while the server still listens, because the "refused" case closes it
        // next and the request must go to the address that has just gone dead.
        const QString host = server.host();
        if (server_kind == QLatin1String("refused")) server.server.close();

        const UploadVerdict result =
            beside_the_server([&] { return upload_project_file(host, path, kTestLimits); });
        QCOMPARE(result.text().section(QLatin1Char('\n'), 0, 0), verdict);
        // A failure says why on a second line; a success says nothing more.
        QCOMPARE(result.text().contains(QLatin1Char('\n')), verdict == QLatin1String("Upload Error!"));
        // A project that cannot be read must fail before the network is touched.
        if (project != QLatin1String("file")) QCOMPARE(server.connections, 0);
    }

    // The server's reply decides with its status and its completeness, not with its text alone:
    // "***OK***" in a reply with another status than 2xx, or in one that broke off, is a failure,
    // and the box says why on a second line.
    void upload_replies_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("ending");  // how the server ends the connection
        QTest::addColumn<QString>("text");
        // Announces 100 bytes but sends the 8 of the marker, so 92 are missing. The marker itself
        // arrives whole, which shows that completeness is judged apart from the text.
        const QByteArray announced_100 = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n***OK***";
        QTest::newRow("200 with the marker") << LoopbackHttpServer::http_answer("***OK***")
                                             << int(LoopbackHttpServer::Ending::Close) << "Upload OK";
        QTest::newRow("500 with the marker")
            << LoopbackHttpServer::http_answer("***OK***", "500 Internal Server Error")
            << int(LoopbackHttpServer::Ending::Close)
            << "Upload Error!\nThe server answered with HTTP status 500.";
        QTest::newRow("body cut short of its length")
            << announced_100 << int(LoopbackHttpServer::Ending::Close)
            << "Upload Error!\nThe transfer broke off before the server's reply was complete.";
        QTest::newRow("connection reset")
            << announced_100 << int(LoopbackHttpServer::Ending::Reset)
            << "Upload Error!\nThe transfer broke off before the server's reply "
               "was complete.";
        // The expected text names status 302, so the redirect is reported as it stands and its
        // target is not followed.
        QTest::newRow("redirect")
            << QByteArray("HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\n\r\n***OK***")
            << int(LoopbackHttpServer::Ending::Close)
            << "Upload Error!\nThe server answered with HTTP status 302.";
        QTest::newRow("200 without the marker")
            << LoopbackHttpServer::http_answer("Danke") << int(LoopbackHttpServer::Ending::Close)
            << "Upload Error!\nThe server did not accept the project.";
    }
    void upload_replies() {
        QFETCH(QByteArray, answer);
        QFETCH(int, ending);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.qo-kest"));
        QVERIFY(write_file(path, "[PROJECT]\r\nCV000=1\r\n"));
        LoopbackHttpServer server;
        server.answer = answer;
        server.ending = LoopbackHttpServer::Ending(ending);
        const QString host = server.host();
        const UploadVerdict result =
            beside_the_server([&] { return upload_project_file(host, path, kTestLimits); });
        // Makes sure the verdict was reached with a server that really replied, not through a
        // failure before that.
        QVERIFY(server.answered);
        QCOMPARE(result.text(), text);
        // The flag and the text must agree, since callers can use either.
        QCOMPARE(result.accepted, text == QLatin1String("Upload OK"));
    }

    // The reason follows the program's language.
    void reason_is_translated() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.qo-kest"));
        QVERIFY(write_file(path, "[PROJECT]\r\n"));
        LoopbackHttpServer server;
        server.answer = LoopbackHttpServer::http_answer("***OK***", "500 Internal Server Error");
        const QString host = server.host();
        Translations translations;
        translations.apply(QStringLiteral("Deutsch"));
        const UploadVerdict result =
            beside_the_server([&] { return upload_project_file(host, path, kTestLimits); });
        // The language is set back before the comparison because a failing QCOMPARE leaves the
        // function, and later tests expect English. The German reason must still appear
        // afterwards, so it is fixed when the verdict is made and not when text() is called. The
        // first line stays "Upload Error!" in both languages.
        translations.apply(QStringLiteral("English"));
        QCOMPARE(result.text(),
                 QStringLiteral("Upload Error!\nDer Server antwortete mit dem HTTP-Status 500."));
    }

    // F10 in the window: the stored file goes to the host of the settings file, the verdict in a
    // plain box with the program's name as title.
    void window_upload_sends_the_stored_file() {
        LoopbackHttpServer server;
        server.answer = LoopbackHttpServer::http_answer("***OK***");
        UploadWindow w(server);
        QVERIFY(w.host_set);
        frm_main& window = w.window;
        ScriptedDialogs& dialogs = w.dialogs;
        // Writing known bytes straight to the stored file makes them distinguishable from what
        // project_save wrote and from the edit below.
        QVERIFY(write_file(window.state().project_path, "[PROJECT]\r\nCV000=7\r\n"));
        // Edits not yet saved do not travel.
        ConfigValues edited = window.config().page().values();
        edited.txt_cv10 = QStringLiteral("77");
        window.config().page().set_values(edited);
        QVERIFY(window.config().changed());

        window.web().upload_project();

        // The upload runs on after upload_project has returned; this wait turns the event loop
        // that both the window and the loopback server need.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), 1, 30000);
        QCOMPARE(dialogs.messages[0].text, QStringLiteral("Upload OK"));
        QCOMPARE(dialogs.messages[0].title, QString());
        QCOMPARE(dialogs.messages[0].icon, MsgIcon::None);
        QCOMPARE(dialogs.messages[0].buttons, MsgButtons::Ok);
        // The leading empty line ends the part's headers. After "CV000=7" the first line end
        // belongs to the file and the second to the boundary.
        QVERIFY(server.body().contains("\r\n\r\n[PROJECT]\r\nCV000=7\r\n\r\n--AaB03x\r\n"));
    }

    // The upload runs beside the window: F10 returns at once, the verdict box comes when the
    // request has ended; F10 pressed again in that time does not start a second upload.
    void window_upload_does_not_nest() {
        LoopbackHttpServer server;
        server.silent = true;
        UploadWindow w(server);
        QVERIFY(w.host_set);
        frm_main& window = w.window;
        ScriptedDialogs& dialogs = w.dialogs;
        window.web().set_upload_limits(kTestLimits);
        QVERIFY(write_file(window.state().project_path, "[PROJECT]\r\n"));

        window.web().upload_project();
        QVERIFY(window.web().upload_running());
        // No events have been processed since the call, so a box here would mean that
        // upload_project itself had waited for the outcome.
        QVERIFY(dialogs.messages.isEmpty());
        // The first request must have reached the server before the second call, or the final
        // count of one would not show which upload it came from.
        QTRY_COMPARE_WITH_TIMEOUT(server.connections, 1, 10000);
        window.web().upload_project();
        QCOMPARE(window.status(), WebController::upload_running_text());

        QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), 1, 30000);
        QVERIFY(!window.web().upload_running());
        // Checked only after the first upload has ended, which leaves a second connection time to
        // show up.
        QCOMPARE(server.connections, 1);
        QCOMPARE(
            dialogs.messages[0].text,
            QStringLiteral("Upload Error!\nThe server %1 did not answer within 2 s.").arg(server.host()));
    }

    // The window keeps running while the server takes its time: a timer ticks all along, and the
    // verdict box opens only once the server has answered.
    void window_runs_during_the_upload() {
        LoopbackHttpServer server;
        server.answer = LoopbackHttpServer::http_answer("***OK***");
        server.answer_delay_ms = 600;
        UploadWindow w(server);
        QVERIFY(w.host_set);
        frm_main& window = w.window;
        ScriptedDialogs& dialogs = w.dialogs;
        int ticks = 0;
        // Stays -1 until a tick sees the server's answer, so a run in which no tick saw it fails
        // the check for 20 ticks.
        int ticks_at_answer = -1;
        bool box_before_answer = false;
        QTimer ticker;
        ticker.setInterval(10);
        // The ticker shares its thread with the window, so its ticks stop whenever the upload
        // blocks that thread.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            ++ticks;
            if (!dialogs.messages.isEmpty() && !server.answered) box_before_answer = true;
            if (server.answered && ticks_at_answer < 0) ticks_at_answer = ticks;
        });
        ticker.start();

        window.web().upload_project();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), 1, 30000);
        QVERIFY(server.answered);
        QVERIFY(!box_before_answer);
        // The 600 ms of the server's delay passed with the window's timer running.
        QVERIFY2(ticks_at_answer >= 20, qPrintable(QString::number(ticks_at_answer)));
        QCOMPARE(dialogs.messages[0].text, QStringLiteral("Upload OK"));
        QVERIFY(!window.web().upload_running());
    }

    // Closing the window during an upload breaks the request off: the window goes and is destroyed
    // long before the server's time limit (a minute), and no verdict box is shown.
    void close_during_the_upload() {
        LoopbackHttpServer server;
        server.silent = true;
        QElapsedTimer clock;
        {
            // The inner block destroys the window before the clock is read below, so the time
            // measured includes its destructor. The server and the clock are declared outside and
            // outlive it.
            UploadWindow w(server);
            QVERIFY(w.host_set);
            frm_main& window = w.window;
            ScriptedDialogs& dialogs = w.dialogs;
            // The 60 s limit lies far above the 10 s allowed at the end, so merely waiting for the
            // request to time out would fail the test.
            window.web().set_upload_limits({10'000, 60'000, 1 << 20});
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.web().upload_project();
            // Closing only after the whole request has arrived means the upload is caught while it
            // waits for a reply that will not come.
            QTRY_VERIFY_WITH_TIMEOUT(server.request_complete(), 10000);
            QVERIFY(window.web().upload_running());

            clock.start();
            QVERIFY(window.close());
            QVERIFY(!window.isVisible());
            // Gives a verdict box that was wrongly queued by the close a chance to open before the
            // check.
            QTest::qWait(50);
            QVERIFY(dialogs.messages.isEmpty());
        }  // the window's end waits for the request to be broken off
        QVERIFY2(clock.elapsed() < 10'000, qPrintable(QString::number(clock.elapsed())));
    }
};

// Supplies main() with the application object that the window tests need. The moc file is included
// after it because a Q_OBJECT class defined in a .cpp file needs its generated code in the same
// translation unit.
QTEST_MAIN(TestUpload)
#include "test_upload.moc"
