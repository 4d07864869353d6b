// No saved work is lost: unsaved edits survive every way a save can end, failed writes leave the
// old file byte for byte and say so, hand-made and hostile files are read safely, and the settings
// file keeps every byte the program does not own, over real starts of the program.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/frm_main.h"
#include "common/program_version.h"
#include "common/scripted_host.h"
#include "platform/ini_file.h"
#include "project/project_file.h"
#include "tests/app/window_controls.h"
#include "tests/platform/full_disk.h"

namespace {

// An absent file gives a marker text, which keeps it apart from an empty one. The marker holds no
// CV line, so searching a file that was not created simply finds nothing.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Also checks that the whole content was accepted. A failure here ends the helper, not the calling
// test.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The text that the made-up language file holds under number n, such as T112 for 112.
QString t(int n) {
    return QStringLiteral("T%1").arg(n);
}

// Builds a language file in which each text names its own number, so a check can tell which text
// was shown without depending on real wording.
QByteArray texts() {
    QByteArray lang;
    for (int n = 0; n <= 700; ++n) lang += QByteArray::number(n) + "=T" + QByteArray::number(n) + "\r\n";
    return lang;
}

// A project with motor speed 55, Road-Train ID 3 and light speed 9.
QByteArray project_bytes() {
    // Bytes not set here are 0. The tests look for 55 in the field txt_cv10, and for 9 and 3 in
    // bytes 11 and 12 of the image.
    ProjectBytes bytes{};
    bytes[6] = 0x0f;
    bytes[10] = 55;
    bytes[11] = 9;
    bytes[12] = 3;
    return project_file_text(QStringLiteral("Quillon V1.01a"), bytes);
}

// Sets the rights from scratch instead of changing the present ones. A folder keeps its execute
// right, without which it could not be entered. The result is not checked, so calling this for a
// path that no longer exists does no harm.
void set_read_only(const QString& path, bool read_only) {
    QFile::Permissions p = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    if (QFileInfo(path).isDir()) p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    if (!read_only) p |= QFile::WriteOwner;
    QFile::setPermissions(path, p);
}

// A settings file as a user keeps it: a comment, a Windows-1252 byte, every key the program writes.
QByteArray hand_made_settings(const QString& last_file, const QString& recent_1 = QString(),
                              const QString& recent_2 = QString()) {
    // The escape \xfc ends before the "l", which is no hex digit, so it makes one byte. That byte
    // alone is not valid UTF-8, so a program that decoded and rewrote the file as UTF-8 would
    // change it. Tests also build their expected files here, so key order and spelling count.
    QByteArray s =
        "; Quillon-Einstellungen, von Hand gepflegt\r\n[SETTINGS]\r\nLANGUAGE=English\r\n"
        "[UPDATES]\r\nMODE=1\r\n[MAKER]\r\nNAME=Modellbau M\xfcller\r\n[RS232]\r\nPORT=0\r\n"
        "[FILES]\r\nLASTFILE=" +
        last_file.toUtf8() + "\r\nRECENT_1=" + recent_1.toUtf8() + "\r\nRECENT_2=" + recent_2.toUtf8() +
        "\r\n";
    // Entries 3 to 8 are present but empty, which completes the list of eight.
    for (int i = 3; i <= 8; ++i) s += "RECENT_" + QByteArray::number(i) + "=\r\n";
    return s;
}

}  // namespace

class TestProjectSafety : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> program;
    // Projects live apart from the program folder, so a test can list the program folder and
    // expect exactly its own files there.
    std::unique_ptr<QTemporaryDir> projects;
    std::unique_ptr<frm_main> window;
    // Stands in for the user: a test queues answers and file names before a command, then reads
    // back the messages and file requests that came up.
    ScriptedDialogs scripted;
    QTemporaryDir config_home;

    // Applies to the default program folder; a test that starts the window on another folder has
    // its settings there.
    QString ini() const { return program->filePath(QStringLiteral("quillon.ini")); }
    QString project(const QString& name) const { return projects->filePath(name); }

    // Starts the window on `folder` (the program folder; the test's own one by default).
    void start(const QByteArray& settings, const QString& folder = QString()) {
        // The order matters. Both files must exist before the window is made, and the scripted
        // dialogs must be in place before start_up(), so that a message during the start reaches
        // the script instead of a real dialog. The last check makes sure the window uses the
        // settings file just written and not one elsewhere.
        const QString dir = folder.isEmpty() ? program->path() : folder;
        write_all(dir + QStringLiteral("/English.lang"), texts());
        write_all(dir + QStringLiteral("/quillon.ini"), settings);
        window = std::make_unique<frm_main>(dir);
        window->set_dialogs(&scripted);
        window->start_up();
        QCOMPARE(window->settings_path(), dir + QStringLiteral("/quillon.ini"));
    }
    // Makes an unsaved edit. 77 differs from the 55 of the test project and from the 40 of a new
    // one, so the value alone tells whose data is on the page. Needs a started window.
    void edit_page() {
        ConfigValues values = window->config().page().values();
        values.txt_cv10 = QStringLiteral("77");
        window->config().page().set_values(values);
        QVERIFY(window->config().changed());
    }
    // Turns the recorded messages into short words in the order they came. Questions and warnings
    // are known by their title, failed saves by the start of their text. Other messages come out
    // in full, so an unexpected one is readable in the failure report.
    QStringList message_kinds() const {
        QStringList kinds;
        for (const ScriptedDialogs::Message& m : scripted.messages) {
            if (m.title == t(112))
                kinds << QStringLiteral("question");
            else if (m.title == t(116))
                kinds << QStringLiteral("warning");
            else if (m.text.startsWith(QStringLiteral("State: ")))
                kinds << QStringLiteral("state");
            else
                kinds << m.title + QLatin1Char(':') + m.text;
        }
        return kinds;
    }

private slots:
    void initTestCase() {
        // The settings overlay, where one is used, goes below a folder of this test.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_home.path()));
        // Some tests close the only window, and that must not tell the application to quit while
        // more tests follow.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void init() {
        program = std::make_unique<QTemporaryDir>();
        projects = std::make_unique<QTemporaryDir>();
        // Fresh dialogs for each test, so that answers left unused by one cannot reach the next.
        scripted = ScriptedDialogs{};
    }
    void cleanup() {
        // The window goes first: it works in folders that the next init() replaces, and with
        // dialogs that it resets.
        window.reset();
        // A command that sets a waiting cursor has to take it back, also when it fails.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Every command that asks about unsaved edits, with every way the save can end. Edits that
    // are in no file are never dropped: the command goes on only after No or a written file.
    void prompt_flows_data() {
        QTest::addColumn<QString>("asker");
        QTest::addColumn<QString>("situation");  // new | named | locked folder | read-only file | unchanged
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("dialog");  // Save-as answers: good | locked | (none: cancelled)
        QTest::addColumn<bool>("proceeds");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("saved_to");  // named | chosen | (empty: no project written)
        const int Yes = int(MsgResult::Yes), No = int(MsgResult::No), Cancel = int(MsgResult::Cancel);
        const QStringList q{QStringLiteral("question")};
        const QStringList qw{QStringLiteral("question"), QStringLiteral("warning")};
        const QStringList qs{QStringLiteral("question"), QStringLiteral("state")};
        const QStringList good{QStringLiteral("good")};
        const QStringList locked_then_good{QStringLiteral("locked"), QStringLiteral("good")};
        const QStringList locked{QStringLiteral("locked")};
        // Four commands with eleven situations give 44 rows. The expected result does not depend
        // on the command, since all of them must treat unsaved edits alike.
        for (const char* asker : {"close", "new", "open", "recent"}) {
            // Returns a pointer because a lambda with a deduced return type would drop the
            // reference that addRow gives.
            const auto row = [&](const char* name) { return &QTest::addRow("%s: %s", asker, name); };
            *row("unchanged") << asker << "unchanged" << Yes << QStringList() << true << QStringList() << "";
            *row("named, Cancel") << asker << "named" << Cancel << QStringList() << false << q << "";
            *row("named, No") << asker << "named" << No << QStringList() << true << q << "";
            *row("named, Yes saves") << asker << "named" << Yes << QStringList() << true << q << "named";
            *row("new, Yes, dialog cancelled") << asker << "new" << Yes << QStringList() << false << q << "";
            *row("new, Yes, file chosen") << asker << "new" << Yes << good << true << q << "chosen";
            *row("new, Yes, read-only folder, cancelled")
                << asker << "new" << Yes << locked << false << qw << "";
            *row("new, Yes, read-only folder, then another")
                << asker << "new" << Yes << locked_then_good << true << qw << "chosen";
            *row("named in a read-only folder, Yes, cancelled")
                << asker << "locked folder" << Yes << QStringList() << false << qw << "";
            *row("named in a read-only folder, Yes, another folder")
                << asker << "locked folder" << Yes << good << true << qw << "chosen";
            *row("read-only file, Yes: the save fails")
                << asker << "read-only file" << Yes << QStringList() << false << qs << "";
        }
    }
    void prompt_flows() {
        QFETCH(QString, asker);
        QFETCH(QString, situation);
        QFETCH(int, answer);
        QFETCH(QStringList, dialog);
        QFETCH(bool, proceeds);
        QFETCH(QStringList, messages);
        QFETCH(QString, saved_to);

        // Two folders to lock: the first holds the project itself, the second is what the user
        // picks in the Save-as dialog. The second must still be empty at the end.
        const QString locked_folder = project(QStringLiteral("locked"));
        const QString other_locked = project(QStringLiteral("locked2"));
        QVERIFY(QDir().mkpath(locked_folder) && QDir().mkpath(other_locked));
        const QString named = situation == QLatin1String("locked folder")
                                  ? locked_folder + QStringLiteral("/named.qo-kest")
                                  : project(QStringLiteral("named.qo-kest"));
        const QString chosen = project(QStringLiteral("chosen.qo-kest"));
        const QString other = project(QStringLiteral("other.qo-kest"));
        write_all(named, project_bytes());
        write_all(other, project_bytes());
        const bool has_name = situation != QLatin1String("new");
        // The other project sits in the recent list in every row, so the "recent" command has
        // something to open even when no project is loaded.
        start(hand_made_settings(has_name ? named : QString(), QString(), other));
        QCOMPARE(window->state().project_path, has_name ? named : QString());
        // "unchanged": the page as the project left it.
        if (situation != QLatin1String("unchanged")) edit_page();
        // Locked only after the start and the edit, so the save is the first step to meet it.
        if (situation == QLatin1String("locked folder")) set_read_only(locked_folder, true);
        if (situation == QLatin1String("read-only file")) set_read_only(named, true);
        set_read_only(other_locked, true);
        scripted.answers = {MsgResult(answer)};
        // Replaces the words of the table by real paths. With no entries left, a file dialog
        // counts as cancelled.
        for (const QString& d : dialog)
            scripted.file_answers << (d == QLatin1String("good")
                                          ? chosen
                                          : other_locked + QStringLiteral("/x.qo-kest"));
        const QByteArray named_before = read_all(named);

        // Whether a command went on is read from its effect, which differs for each: the window is
        // gone, the page is new, an Open dialog was requested, or the other project is loaded.
        bool went_on = false;
        if (asker == QLatin1String("close")) {
            window->close();
            // Dialogs may still be open when the command returns, so the event loop runs until the
            // script has answered them.
            QTRY_VERIFY(scripted.open_count() == 0);
            went_on = !window->isVisible();
        } else if (asker == QLatin1String("new")) {
            window->project().mnu_datei_neu_Click();
            QTRY_VERIFY(scripted.open_count() == 0);
            // An empty path alone would prove nothing in the "new" situation, where it was empty
            // before. The 40 in the field shows that the page was really reset.
            went_on = window->state().project_path.isEmpty() &&
                      window->config().page().values().txt_cv10 == QStringLiteral("40");
        } else if (asker == QLatin1String("open")) {
            window->project().mnu_datei_oeffnen_Click();
            QTRY_VERIFY(scripted.open_count() == 0);
            // A Save-as dialog may come first, so the last request counts, and it must not be one
            // for saving.
            went_on = !scripted.file_requests.isEmpty() && !scripted.file_requests.last().save;
        } else {
            // The position is looked up because it shifts when the loaded project enters the
            // recent list.
            window->project().mnu_recent_Click(int(window->project().recent_files().indexOf(other)));
            QTRY_VERIFY(scripted.open_count() == 0);
            went_on = window->state().project_path == other;
        }
        // Rights are given back before the checks, as a failing check leaves the test at once and
        // would leave locked folders behind.
        set_read_only(locked_folder, false);
        set_read_only(other_locked, false);
        set_read_only(named, false);

        QCOMPARE(message_kinds(), messages);
        QCOMPARE(went_on, proceeds);
        // A command that stopped must leave everything in place: the edit, its unsaved mark and
        // the open window.
        if (!proceeds) {
            QVERIFY(window->config().changed());
            QCOMPARE(window->config().page().values().txt_cv10, QStringLiteral("77"));
            QVERIFY(window->isVisible());
        }
        // Compares in both directions: the edit must be in this file when the row says so, and
        // must not be there otherwise. The next line adds that an unsaved file has not changed by
        // a single byte.
        QCOMPARE(read_all(named).contains("CV010=77\r\n"), saved_to == QLatin1String("named"));
        if (saved_to != QLatin1String("named") && has_name) QCOMPARE(read_all(named), named_before);
        QCOMPARE(read_all(chosen).contains("CV010=77\r\n"), saved_to == QLatin1String("chosen"));
        // A refused folder must not even hold a leftover from the attempt.
        QVERIFY(QDir(other_locked).entryList(QDir::Files).isEmpty());
    }

    // "Read configuration" asks first, as Open does: Cancel keeps the edits and talks to no one.
    void read_asks_about_unsaved_edits() {
        const QString named = project(QStringLiteral("named.qo-kest"));
        write_all(named, project_bytes());
        start(hand_made_settings(named));
        edit_page();
        scripted.answers = {MsgResult::Cancel};
        window->config().cmd_konfiguration_auslesen_Click();
        QTRY_VERIFY(scripted.open_count() == 0);
        QCOMPARE(message_kinds(), QStringList{QStringLiteral("question")});
        // The question names the project: text 114, the path, then text 115.
        QCOMPARE(scripted.messages.first().text, t(114) + named + t(115));
        QVERIFY(window->config().changed());
        QCOMPARE(window->config().page().values().txt_cv10, QStringLiteral("77"));
        // A closed port and free controls show that the command ended before any transfer began.
        QVERIFY(!window->link().port_open());
        QVERIFY(!window->controls_locked());
    }

    // Each writer of the window meets each failure: the old file stays byte for byte, the failure
    // is shown, and the edits stay marked as unsaved.
    void writers_and_failures_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("failure");
        for (const char* writer : {"project save", "settings save", "port pick"})
            for (const char* failure : {"full disk", "read-only file", "vanished folder"})
                QTest::addRow("%s, %s", writer, failure) << writer << failure;
    }
    void writers_and_failures() {
        QFETCH(QString, writer);
        QFETCH(QString, failure);
        FullDisk disk;
        const bool full = failure == QLatin1String("full disk");
        const bool port_pick = writer == QLatin1String("port pick");
        // Picking a port is stored in the settings file, so two of the three writers share the
        // same target.
        const bool settings = port_pick || writer == QLatin1String("settings save");
        // The other failures use a subfolder, which can vanish without taking the temporary folder
        // along.
        QString folder = full ? disk.path() : projects->filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(folder));
        const QString target =
            folder + (settings ? QStringLiteral("/quillon.ini") : QStringLiteral("/p.qo-kest"));
        const QByteArray old = settings ? hand_made_settings(QString()) : project_bytes();
        // For the settings the failing folder is the program folder itself. For the project it is
        // a separate one, so the settings file stays writable and the failure concerns the project
        // alone.
        if (settings) {
            start(old, folder);
        } else {
            write_all(target, old);
            // The project is both last file and first recent entry, the state a finished start
            // leaves behind.
            start(hand_made_settings(target, target));
            QCOMPARE(window->state().project_path, target);
            edit_page();
        }
        // The start must not have changed the target, or the comparison after the failure would
        // mean nothing.
        QCOMPARE(read_all(target), old);

        // The failure begins after the start, so that the writer under test is the one to meet it.
        if (full) disk.fill();
        if (failure == QLatin1String("read-only file")) set_read_only(target, true);
        if (failure == QLatin1String("vanished folder")) QVERIFY(QDir(folder).removeRecursively());
        if (port_pick) {
            // The user steps down the closed list from the search entry to port 1.
            control<QComboBox>(*window, "cmb_port")->setFocus();
            QTest::keyClick(control<QComboBox>(*window, "cmb_port"), Qt::Key_Down);
            // The new port is in use even though storing it fails.
            QCOMPARE(int(window->link().port_number()), 1);
        } else if (settings) {
            window->project().mnu_auto_update_Click();
        } else {
            window->project().mnu_datei_speichern_Click();
            QTRY_VERIFY(scripted.open_count() == 0);
        }
        disk.restore_limit();
        if (full) disk.write_marker(QStringLiteral("test_project_safety"));
        // Undone before the checks. In the rows where the folder has vanished there is nothing to
        // change, and the call has no effect.
        set_read_only(target, false);

        // A failed write must not bring the folder back either.
        if (failure == QLatin1String("vanished folder"))
            QVERIFY(!QFileInfo::exists(folder));
        else
            QCOMPARE(read_all(target), old);
        // A settings file that cannot be written is reported in the status line, without a dialog
        // to interrupt the user.
        if (settings) {
            QVERIFY2(window->status().contains(QStringLiteral("quillon.ini could not be written")),
                     qPrintable(window->status()));
            QVERIFY(scripted.messages.isEmpty());
        } else if (failure == QLatin1String("vanished folder")) {
            // The folder check refuses; the user is asked for another place, and cancels.
            QCOMPARE(message_kinds(), QStringList{QStringLiteral("warning")});
            // One Save-as request, which is cancelled because the test queued no file name.
            QCOMPARE(scripted.file_requests.size(), 1);
            QVERIFY(window->config().changed());
        } else {
            QCOMPARE(message_kinds(), QStringList{QStringLiteral("state")});
            QVERIFY2(window->status().contains(QStringLiteral("p.qo-kest could not be written")),
                     qPrintable(window->status()));
            QVERIFY(window->config().changed());
            // The project keeps its name after the failed save, so the user can try again with the
            // same file.
            QCOMPARE(window->state().project_path, target);
        }
    }

    void project_line_ends_data() {
        QTest::addColumn<QByteArray>("line_end");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR only") << QByteArray("\r");
        QTest::newRow("mixed") << QByteArray("mixed");
    }
    void project_line_ends() {
        QFETCH(QByteArray, line_end);
        QList<QByteArray> lines = project_bytes().split('\n');
        QByteArray file;
        for (int i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            if (line.endsWith('\r')) line.chop(1);
            if (line.isEmpty()) continue;
            const char* mixed[] = {"\r\n", "\n", "\r"};
            file += line + (line_end == "mixed" ? QByteArray(mixed[i % 3]) : line_end);
        }
        const QString path = project(QStringLiteral("hand-made.qo-kest"));
        write_all(path, file);
        // The file is loaded the way a user meets it, as the last project at the start.
        start(hand_made_settings(path));
        QCOMPARE(window->state().project_path, path);
        QVERIFY(scripted.messages.isEmpty());
        // Three values from different lines: if a line end were missed, lines would run together
        // and values would be lost.
        QCOMPARE(window->config().page().values().txt_cv10, QStringLiteral("55"));
        QCOMPARE(window->config().image()[12], quint8(3));
        QCOMPARE(window->config().image()[11], quint8(9));
    }

    // Too large or no regular file: refused at once as a file without a version.
    void hostile_projects_refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("one byte over 1 MiB") << "large";
        QTest::newRow("FIFO without a writer") << "fifo";
        QTest::newRow("folder") << "folder";
    }
    void hostile_projects_refused() {
        QFETCH(QString, kind);
        const QString path = project(QStringLiteral("hostile.qo-kest"));
        if (kind == QLatin1String("large")) {
            QByteArray big = project_bytes();
            // The section line takes 7 bytes and the closing line end 2, which is the 9 in the
            // sum. With the filler the file is exactly one byte over the limit.
            big += "[PAD]\r\n" + QByteArray(kProjectMaxBytes + 1 - big.size() - 9, 'x') + "\r\n";
            QCOMPARE(big.size(), kProjectMaxBytes + 1);
            write_all(path, big);
        } else if (kind == QLatin1String("fifo")) {
            // Opening a FIFO for reading normally waits for a writer. None comes here, so a plain
            // open would hang the test.
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
        } else {
            QVERIFY(QDir().mkdir(path));
        }
        start(hand_made_settings(QString()));
        // The refusal needs something to lose: an edit that must still be there afterwards.
        edit_page();
        const ConfigValues before = window->config().page().values();
        window->project().project_load(path);
        QTRY_VERIFY(scripted.open_count() == 0);
        // Exactly one message, and the status line repeats its title, ending in a full stop.
        QCOMPARE(scripted.messages.size(), 1);
        QCOMPARE(scripted.messages.first().text, t(141) + QStringLiteral("!"));
        QCOMPARE(scripted.messages.first().title, t(140));
        QCOMPARE(window->status(), t(140) + QStringLiteral("."));
        QCOMPARE(window->config().page().values(), before);
        QVERIFY(window->state().project_path.isEmpty());
        QVERIFY(window->config().changed());
    }

    // Hostile files met at start-up: the start-up finishes (a blocking read would hang here), the
    // language falls back to English, a FIFO settings file gives the defaults and stays a FIFO.
    void start_up_never_blocks_data() {
        QTest::addColumn<QString>("hostile");
        QTest::newRow("language file is a FIFO") << "language";
        QTest::newRow("settings file is a FIFO") << "settings";
    }
    void start_up_never_blocks() {
        QFETCH(QString, hostile);
        const QString dir = program->path();
        // The start helper is not used here because it writes a regular settings file and insists
        // that the window uses it. English is present in both rows, as the language to fall back
        // on.
        write_all(dir + QStringLiteral("/English.lang"), texts());
        if (hostile == QLatin1String("language")) {
            // The language name leads to the file Evil.lang, which is the FIFO made below.
            write_all(ini(), "[SETTINGS]\r\nLANGUAGE=Evil\r\n[UPDATES]\r\nMODE=1\r\n");
            QVERIFY(::mkfifo(QFile::encodeName(dir + QStringLiteral("/Evil.lang")).constData(), 0644) == 0);
        } else {
            QVERIFY(::mkfifo(QFile::encodeName(ini()).constData(), 0644) == 0);
        }
        window = std::make_unique<frm_main>(dir);
        window->set_dialogs(&scripted);
        window->start_up();
        QCOMPARE(window->state().language_name, QStringLiteral("English"));
        // A menu text from the English file shows that the fallback was really loaded and not just
        // named.
        QCOMPARE(menu_entry(*window, "mnu_datei_neu")->text(), t(3));
        if (hostile == QLatin1String("settings")) {
            QVERIFY(window->project().auto_update());  // the default
            // The window has to keep its settings at another path, since the FIFO can hold none.
            QVERIFY(window->settings_path() != ini());
            window->project().mnu_auto_update_Click();
            // Storing a setting must not put a regular file in place of the FIFO. The new value
            // has to be found at the other path.
            QVERIFY(!QFileInfo(ini()).isFile());
            QCOMPARE(ini_read(window->settings_path(), QStringLiteral("UPDATES"), QStringLiteral("MODE")),
                     QStringLiteral("1"));
        }
    }

    // A hundred loads and saves of two projects: every byte of the settings file the program does
    // not own stays, and the projects come out the same every time.
    void settings_survive_load_save_loop() {
        const QString a = project(QStringLiteral("a.qo-kest"));
        const QString b = project(QStringLiteral("b.qo-kest"));
        write_all(a, project_bytes());
        write_all(b, project_bytes());
        start(hand_made_settings(QString()));
        QByteArray first_a;
        for (int i = 0; i < 100; ++i) {
            // Even rounds use a, odd ones b. The last round is 99, so b ends as the last file and
            // first recent entry, with a second.
            const QString path = i % 2 == 0 ? a : b;
            window->project().project_load(path);
            window->project().project_save(path);
            QCOMPARE(window->status(), t(63));
            // The content after the first save is the measure for later ones: saving again must
            // not change it. It serves for b as well, as both projects began with the same bytes.
            if (i == 0) first_a = read_all(a);
        }
        QVERIFY(scripted.messages.isEmpty());
        QCOMPARE(read_all(a), first_a);
        QCOMPARE(read_all(b), first_a);
        QCOMPARE(read_all(ini()), hand_made_settings(b, b, a));
        const QStringList files = QDir(program->path()).entryList(QDir::Files);
        // An exact list, so a temporary or backup file left by one of the hundred saves would fail
        // here. The extra parentheses keep the comma inside one macro argument.
        QCOMPARE(files, (QStringList{QStringLiteral("English.lang"), QStringLiteral("quillon.ini")}));
    }

    // The program itself, started three times as a user starts it: each start writes the recent
    // list into the hand-made settings file and changes nothing else.
    void settings_survive_real_starts() {
        const QString binary = QStringLiteral(QUILLON_PROGRAM_DIR "/quillon");
        if (!QFileInfo(binary).isExecutable()) QSKIP("the program is not built");
        QTemporaryDir folder;
        // The program runs from a copy in a folder of its own, with the language and settings
        // files beside it, so nothing in the build folder is touched.
        const QString program_file = folder.filePath(QStringLiteral("quillon"));
        QVERIFY(QFile::copy(binary, program_file));
        QVERIFY(QFile::setPermissions(program_file, QFile::permissions(binary)));
        QVERIFY(QFile::copy(QStringLiteral(QUILLON_SOURCE_DIR "/resources/lang/English.lang"),
                            folder.filePath(QStringLiteral("English.lang"))));
        const QString settings = folder.filePath(QStringLiteral("quillon.ini"));
        const QString a = project(QStringLiteral("a.qo-kest"));
        const QString b = project(QStringLiteral("b.qo-kest"));
        write_all(a, project_bytes());
        write_all(b, project_bytes());

        struct Start {
            QString last_file;
            QByteArray expected;
        };
        // The recent list over the three starts: first a, then b before a, then a before b. A
        // project opened again moves to the front and is not listed twice.
        const Start starts[] = {{a, hand_made_settings(a, a)},
                                {b, hand_made_settings(b, b, a)},
                                {a, hand_made_settings(a, a, b)}};
        QByteArray bytes = hand_made_settings(a);
        for (const Start& s : starts) {
            // The user points LASTFILE elsewhere by hand between starts.
            const qsizetype at = bytes.indexOf("LASTFILE=") + 9;
            bytes.replace(at, bytes.indexOf("\r\n", at) - at, s.last_file.toUtf8());
            write_all(settings, bytes);

            QProcess run;
            // Keeps the normal environment but needs no display, and sends settings stored below
            // the configuration folder to the test's own one.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_home.path());
            run.setProcessEnvironment(env);
            run.setProgram(program_file);
            run.start();
            QVERIFY(run.waitForStarted());
            // The program runs on its own and does not say when it has finished starting, so the
            // file is read again and again until it matches, for up to a minute.
            QTRY_COMPARE_WITH_TIMEOUT(read_all(settings), s.expected, 60000);
            run.terminate();
            QVERIFY(run.waitForFinished(10000));
            // Read once more after the program has ended, to catch a change made on the way out.
            // These bytes are the base for the next start, so an error would carry on through the
            // rounds.
            bytes = read_all(settings);
            QCOMPARE(bytes, s.expected);
        }
        // States outright that the single Windows-1252 byte and the user's comment came through
        // three starts.
        QVERIFY(bytes.contains("\r\nNAME=Modellbau M\xfcller\r\n"));
        QVERIFY(bytes.startsWith("; Quillon-Einstellungen, von Hand gepflegt\r\n"));
    }
};

// Real windows and widgets are used, so this needs the full application object.
QTEST_MAIN(TestProjectSafety)
#include "test_project_safety.moc"
