/*
 * Drives the real main window through New, Open, Save, Save as, the recent list and closing, with
 * scripted answers in place of dialogs. Each test gets new temporary folders and a language file
 * whose texts are their own numbers; start() then writes the settings file and opens the window on
 * it. Answers are queued before a command runs, and since dialogs finish later through the event
 * loop, the test waits until none is open before it looks at messages, page, window state and
 * files on disk. Save failures are produced by a long file name, a full disk and a file size
 * limit.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <memory>

#include "app/frm_main.h"
#include "common/program_version.h"
#include "common/scripted_host.h"
#include "platform/ini_file.h"
#include "project/project_file.h"
#include "tests/app/window_controls.h"
#include "tests/platform/full_disk.h"

namespace {

// Both the expected window title and the VERSION text that a save writes into a project file.
const QString kCaption = version_caption(ProgramVersion{});

// An unreadable file gives the same empty result as an empty one, so tests that need the
// difference ask QFile::exists as well.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns only from this helper. The test is marked as failed, but its next lines still
// run.
void write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The text that the language file made in init() holds under index n: t(63) is "T63".
QString t(int n) {
    return QStringLiteral("T%1").arg(n);
}

// A project that a newer program wrote, with Road-Train ID 3 and light speed 9.
QByteArray foreign_version_project() {
    // An index is also the CV number in the file: bytes[10] is written as CV010 and appears on the
    // page as motor speed 55. That value is neither the default 40 nor the edited 77, so a check
    // can tell the three states apart.
    ProjectBytes bytes{};
    bytes[6] = 0x0f;
    bytes[10] = 55;
    bytes[11] = 9;
    bytes[12] = 3;
    return project_file_text(QStringLiteral("Quillon V2.00b"), bytes);
}

// While it lives, no file of this process grows beyond `bytes` (writes past it fail with "File too
// large"): a save fails in the middle of its file.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Once it is ignored, the write returns an error that
        // the save can report. The signal stays ignored after the limit is lifted.
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Only the soft limit changes. The hard limit is copied from the old values, so the
        // process may raise the soft one again without special rights.
        rlimit limited = m_old;
        limited.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { release(); }
    // May be called more than once: m_set is cleared on the first call, and the destructor then
    // does nothing. It also stays false if the limit could not be set, so nothing is restored in
    // that case.
    void release() {
        if (m_set) ::setrlimit(RLIMIT_FSIZE, &m_old);
        m_set = false;
    }
    // A copy would lift the limit as soon as either of the two objects was destroyed.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    bool m_set = false;
};

// Where a project save is made to fail.
enum class SaveFault {
    LongName,   // no new file can be made beside so long a name
    FullDisk,   // the disk is full: not one byte of the file goes in
    SizeLimit,  // the file may hold its [Qo-Kest] section and nothing more
};

}  // namespace

class TestProjectCommands : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before and cleanup() after each test function, and again for each data
    // row, so no row sees the files or the window of another.
    void init();
    void cleanup();
    void start_up_opens_last_project();
    void start_up_without_last_file_is_new();
    void unsaved_changes_question_data();
    void unsaved_changes_question();
    void close_asks_and_saves_settings_data();
    void close_asks_and_saves_settings();
    void save_writes_and_updates_recent_list();
    void failed_write_is_reported_and_keeps_edits_data();
    void failed_write_is_reported_and_keeps_edits();
    void save_as_refuses_read_only_folder();
    void open_uses_dialog_settings_and_refuses_foreign_file();
    void recent_entries_move_and_show_ampersands();
    void auto_update_switch_is_saved();
    void new_keeps_beacon_choice();

private:
    // Builds and starts the window in a fresh program folder with the given settings file text.
    void start(const QByteArray& settings);
    // Marks the page as edited by the user, with a motor speed that New would reset to 40.
    void edit_page();
    // Reads the page, not the image. New resets the first and leaves the second as it is.
    QString motor_speed() const { return window->config().page().values().txt_cv10; }
    QString ini() const { return program->filePath(QStringLiteral("quillon.ini")); }

    std::unique_ptr<QTemporaryDir> program;
    std::unique_ptr<QTemporaryDir> projects;
    std::unique_ptr<frm_main> window;
    // The window gets a pointer to this object, so the window has to be gone before the object is
    // reset or destroyed; cleanup() sees to that.
    ScriptedDialogs scripted;
};

void TestProjectCommands::init() {
    // Some tests close the window. Without this call Qt would take that as a request to quit the
    // application.
    QApplication::setQuitOnLastWindowClosed(false);
    program = std::make_unique<QTemporaryDir>();
    projects = std::make_unique<QTemporaryDir>();
    scripted = ScriptedDialogs{};
    // Texts "T<N>", so that every message names its text index.
    QByteArray lang;
    // Makes lines such as "63=T63" for the indexes 0 to 700.
    for (int n = 0; n <= 700; ++n) lang += QByteArray::number(n) + "=T" + QByteArray::number(n) + "\r\n";
    write_all(program->filePath(QStringLiteral("English.lang")), lang);
}

void TestProjectCommands::cleanup() {
    // Destroys the window while its folders and scripted dialogs still exist.
    window.reset();
    // An override cursor left behind means that some command set the cursor and did not restore it
    // on one of its paths.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestProjectCommands::start(const QByteArray& settings) {
    // The given text follows directly after the [UPDATES] keys, so it must begin with a section
    // header of its own, or its keys would land in that section.
    write_all(ini(), "[SETTINGS]\r\nLANGUAGE=English\r\n[UPDATES]\r\nMODE=1\r\n" + settings);
    window = std::make_unique<frm_main>(program->path());
    // Has to come before start_up(), so that a message shown during the start goes to the script
    // and not to a real box.
    window->set_dialogs(&scripted);
    window->start_up();
    QCOMPARE(window->settings_path(), ini());
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestProjectCommands::edit_page() {
    ConfigValues values = window->config().page().values();
    // 77 is neither the 55 of the prepared project nor the 40 of a new one, so the speed alone
    // tells whether the edit survived.
    values.txt_cv10 = QStringLiteral("77");
    window->config().page().set_values(values);
    QVERIFY(window->config().changed());
}

void TestProjectCommands::start_up_opens_last_project() {
    const QString path = projects->filePath(QStringLiteral("truck.qo-kest"));
    write_all(path, foreign_version_project());
    start("[FILES]\r\nLASTFILE=" + path.toUtf8() + "\r\nRECENT_1=" + path.toUtf8() + "\r\n");
    QCOMPARE(window->state().project_path, path);
    QCOMPARE(window->windowTitle(), kCaption + QStringLiteral(" - truck.qo-kest"));
    // The image keeps the ID as stored, while the page holds a list position that counts from 0:
    // ID 3 is entry 2.
    QCOMPARE(window->config().image()[12], quint8(3));
    QCOMPARE(window->config().page().values().cmb_roadtrain, 2);
    QCOMPARE(motor_speed(), QStringLiteral("55"));
    QVERIFY(!window->config().changed());
    QVERIFY(scripted.messages.isEmpty());
    QVERIFY(window->language().mnu_sprache_eintrag()[1]->isChecked());
    QVERIFY(!window->language().mnu_sprache_eintrag()[0]->isChecked());
}

void TestProjectCommands::start_up_without_last_file_is_new() {
    // A last file that no longer exists is not an error at start-up: the window opens as a new
    // project and shows no message.
    start("[FILES]\r\nLASTFILE=gone.qo-kest\r\n[PATH]\r\n");
    QVERIFY(window->state().project_path.isEmpty());
    QCOMPARE(window->windowTitle(), kCaption);
    QCOMPARE(motor_speed(), QStringLiteral("40"));
    QCOMPARE(window->state().project_folder, program->path());  // no PROJECT: the program folder
    QVERIFY(scripted.messages.isEmpty());
}

// New asks the question; `proceeds` tells whether it went on (the page then holds its defaults).
void TestProjectCommands::unsaved_changes_question_data() {
    // `named` tells whether the project already has a file, `dialog_gives_file` whether the Save
    // as dialog returns a path or is cancelled, and `saved` whether the edits must be found on
    // disk afterwards.
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("dialog_gives_file");
    QTest::addColumn<bool>("proceeds");
    QTest::addColumn<bool>("saved");
    const int Yes = int(MsgResult::Yes), No = int(MsgResult::No), Cancel = int(MsgResult::Cancel);
    // The queued Yes is never used in this row, since without changes no question is asked.
    QTest::newRow("unchanged: no question") << false << true << Yes << false << true << false;
    QTest::newRow("named, No") << true << true << No << false << true << false;
    QTest::newRow("named, Yes saves") << true << true << Yes << false << true << true;
    QTest::newRow("named, Cancel") << true << true << Cancel << false << false << false;
    QTest::newRow("new, No") << true << false << No << false << true << false;
    // Edits in no file are not dropped: the command that asked stops.
    QTest::newRow("new, Yes, dialog cancelled") << true << false << Yes << false << false << false;
    QTest::newRow("new, Yes, file chosen") << true << false << Yes << true << true << true;
    QTest::newRow("new, Cancel") << true << false << Cancel << false << false << false;
}

void TestProjectCommands::unsaved_changes_question() {
    QFETCH(bool, changed);
    QFETCH(bool, named);
    QFETCH(int, answer);
    QFETCH(bool, dialog_gives_file);
    QFETCH(bool, proceeds);
    QFETCH(bool, saved);

    // One path plays two parts: the file of an open project in the named rows, or the answer of
    // the Save as dialog in the others. The checks at the end can therefore look at the same
    // place.
    const QString path =
        projects->filePath(named ? QStringLiteral("named.qo-kest") : QStringLiteral("chosen.qo-kest"));
    QByteArray before;
    if (named) {
        before = foreign_version_project();
        write_all(path, before);
        start("[FILES]\r\nLASTFILE=" + path.toUtf8() + "\r\n");
        QCOMPARE(window->state().project_path, path);
    } else {
        start(QByteArray());
    }
    // An edit marks the project changed; without one it stays unchanged.
    if (changed) edit_page();
    scripted.answers = {MsgResult(answer)};
    if (dialog_gives_file) scripted.file_answers = {path};

    window->project().mnu_datei_neu_Click();
    // The command returns while its question is still open. This runs the event loop until the
    // scripted answers have been handled; the checks below would otherwise come too early.
    QTRY_VERIFY(scripted.open_count() == 0);

    if (changed) {
        QCOMPARE(scripted.messages.size(), 1);
        const ScriptedDialogs::Message& question = scripted.messages.first();
        QCOMPARE(question.title, t(112));
        // For a named project the path stands between two texts, as in "T114/tmp/x/named.qo-kest"
        // followed by "T115". A new project has a question without a path.
        QCOMPARE(question.text, named ? t(114) + path + t(115) : t(113));
        QCOMPARE(question.icon, MsgIcon::Question);
        QCOMPARE(question.buttons, MsgButtons::YesNoCancel);
    } else {
        QVERIFY(scripted.messages.isEmpty());
    }
    // Yes on a never saved project opens the Save as dialog, and only that.
    QCOMPARE(scripted.file_requests.size(), !named && answer == int(MsgResult::Yes) ? 1 : 0);
    if (!scripted.file_requests.isEmpty()) QVERIFY(scripted.file_requests.first().save);

    // Going on means a new page with speed 40, also in the unchanged row, where the file had put
    // 55 on the page. Stopping leaves the edited 77.
    QCOMPARE(motor_speed(), proceeds ? QStringLiteral("40") : QStringLiteral("77"));
    QCOMPARE(window->config().changed(), !proceeds);
    // The path is empty after New went on, or because the project never had one. Only the named
    // project whose question was cancelled still has its path.
    QCOMPARE(window->state().project_path.isEmpty(), proceeds || !named);
    if (saved) {
        const QByteArray now = read_all(path);
        // The named file carried another program's version, so this start shows that it was
        // written again with this program's caption.
        QVERIFY(now.startsWith("[Qo-Kest]\r\nVERSION=" + kCaption.toUtf8() + "\r\n[CV]\r\n"));
        // The value 77 proves that the save took the page before New reset it to 40.
        QVERIFY(now.contains("CV010=77\r\n"));
    } else if (named) {
        QCOMPARE(read_all(path), before);
    } else {
        QVERIFY(!QFile::exists(path));
    }
}

void TestProjectCommands::close_asks_and_saves_settings_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    // The answer Yes is missing here; failed_write_is_reported_and_keeps_edits uses it for a close
    // whose save fails.
    QTest::newRow("No: closes, settings written") << int(MsgResult::No) << true;
    QTest::newRow("Cancel: stays, nothing written") << int(MsgResult::Cancel) << false;
}

void TestProjectCommands::close_asks_and_saves_settings() {
    QFETCH(int, answer);
    QFETCH(bool, closes);
    start(QByteArray());
    edit_page();
    const QByteArray settings_before = read_all(ini());
    QVERIFY(!settings_before.contains("LASTFILE"));
    scripted.answers = {MsgResult(answer)};
    // The question is open while the close waits for it; the answer decides.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QTRY_VERIFY(scripted.open_count() == 0);
    QCOMPARE(scripted.messages.size(), 1);
    QCOMPARE(window->isVisible(), !closes);
    if (closes) {
        QCOMPARE(ini_read(ini(), QStringLiteral("FILES"), QStringLiteral("LASTFILE")), QString());
        // ini_read gives an empty string both for a missing key and for an empty one. The raw
        // bytes show that the key was really written, with no value, as the project has no file.
        QVERIFY(read_all(ini()).contains("LASTFILE=\r\n"));
        QCOMPARE(ini_read(ini(), QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE")),
                 QStringLiteral("English"));
    } else {
        // The whole file is compared, so a cancelled close may not even rewrite the settings in
        // another layout.
        QCOMPARE(read_all(ini()), settings_before);
        QVERIFY(window->config().changed());
    }
}

void TestProjectCommands::save_writes_and_updates_recent_list() {
    const QString path = projects->filePath(QStringLiteral("old.qo-kest"));
    // The extra section shows whether a save builds the file anew or merges into the old one: it
    // has to be gone afterwards.
    write_all(path, foreign_version_project() + "[OLD]\r\nKEY=1\r\n");
    start("[FILES]\r\nLASTFILE=" + path.toUtf8() + "\r\n[PATH]\r\nPROJECT=/elsewhere\r\n");
    edit_page();
    window->project().mnu_datei_speichern_Click();
    QTRY_VERIFY(scripted.open_count() == 0);

    const QByteArray saved = read_all(path);
    QVERIFY(!saved.contains("OLD"));
    // Only CV010 was edited. The 9 and the 3 beside it come from the loaded file and have to
    // survive the save.
    QVERIFY(saved.contains("CV010=77\r\nCV011=9\r\nCV012=3\r\n"));
    QCOMPARE(window->status(), t(63));
    QVERIFY(!window->config().changed());
    QCOMPARE(window->project().recent_files().first(), path);
    QCOMPARE(ini_read(ini(), QStringLiteral("FILES"), QStringLiteral("RECENT_1")), path);
    // The recent update read PROJECT again; the Save command then points the dialogs at the
    // working folder.
    QCOMPARE(window->state().project_folder, QDir::currentPath());
    QVERIFY(scripted.messages.isEmpty());
}

void TestProjectCommands::failed_write_is_reported_and_keeps_edits_data() {
    QTest::addColumn<int>("fault_row");
    // The start of the error text that each fault must produce. What follows "Error: " is the
    // system's wording and is left open.
    QTest::addColumn<QString>("state");
    // The box names the step of the save that failed.
    QTest::newRow("new file") << int(SaveFault::LongName) << QStringLiteral("State: 1\r\nError: ");
    QTest::newRow("version on a full disk")
        << int(SaveFault::FullDisk) << QStringLiteral("State: 4\r\nError: ");
    QTest::newRow("configuration bytes")
        << int(SaveFault::SizeLimit) << QStringLiteral("State: 101\r\nError: ");
}

void TestProjectCommands::failed_write_is_reported_and_keeps_edits() {
    QFETCH(int, fault_row);
    QFETCH(QString, state);
    const SaveFault fault = SaveFault(fault_row);
    FullDisk disk;
    // The long name has 245 + 8 = 253 characters. That fits the usual limit of 255 bytes for a
    // file name, but leaves room for only two more, too few for a temporary name made by adding a
    // longer suffix.
    const QString path = fault == SaveFault::LongName
                             ? projects->filePath(QString(245, QLatin1Char('n')) + QStringLiteral(".qo-kest"))
                         : fault == SaveFault::FullDisk
                             ? disk.file(QStringLiteral("full.qo-kest"))
                             : projects->filePath(QStringLiteral("limited.qo-kest"));
    const QByteArray before = foreign_version_project();
    write_all(path, before);
    start(QByteArray());
    // The project is opened through the dialog and not through LASTFILE, since the long path would
    // not pass through the settings file whole.
    scripted.file_answers = {path};
    window->project().mnu_datei_oeffnen_Click();
    QTRY_VERIFY(scripted.open_count() == 0);
    QCOMPARE(window->state().project_path, path);
    if (fault == SaveFault::LongName) {
        // The settings file keeps 254 characters of a path; the open project keeps all of it.
        QVERIFY(path.size() > 254);
    }
    edit_page();
    // Yes answers the question about unsaved changes, Ok closes the error box that follows.
    scripted.answers = {MsgResult::Yes, MsgResult::Ok};

    std::unique_ptr<FileSizeLimit> limit;
    // The faults start only now, after the project, the settings file and the window are in place,
    // so that the save is the first thing to meet them.
    if (fault == SaveFault::FullDisk) disk.fill();
    if (fault == SaveFault::SizeLimit) {
        const QByteArray version_section = "[Qo-Kest]\r\nVERSION=" + kCaption.toLocal8Bit() + "\r\n";
        // The size limit below is the length of this section, so the test first makes sure that a
        // project file really begins with exactly these bytes.
        QVERIFY(project_file_text(kCaption, ProjectBytes{}).startsWith(version_section));
        limit = std::make_unique<FileSizeLimit>(rlim_t(version_section.size()));
    }
    // Closing: Yes saves, the save fails, so the window stays open with its edits.
    QVERIFY(!window->close());
    QTRY_VERIFY(scripted.open_count() == 0);
    // All limits are lifted before the first check that could end the function early, and before
    // the marker is written.
    limit.reset();
    disk.restore_limit();
    if (fault == SaveFault::FullDisk) disk.write_marker(QStringLiteral("test_project_commands"));
    QCOMPARE(scripted.messages.size(), 2);
    const ScriptedDialogs::Message& error = scripted.messages[1];
    QVERIFY2(error.text.startsWith(state), qPrintable(error.text));
    // `state` already holds one line break, so exactly one more may follow, after the system's
    // error text.
    QCOMPARE(error.text.count(QStringLiteral("\r\n")), 2);
    QCOMPARE(error.title, QString());
    QCOMPARE(error.icon, MsgIcon::Error);
    // The file on disk still has its old bytes, even in the size limit row, where the beginning of
    // a new file could be written.
    QCOMPARE(read_all(path), before);
    QVERIFY(window->config().changed());
    QVERIFY(window->status() != t(63));
    QVERIFY(window->isVisible());
}

void TestProjectCommands::save_as_refuses_read_only_folder() {
    start(QByteArray());
    const QString folder = projects->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkdir(folder));
    // The owner may list and enter the folder but may not create anything in it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    edit_page();
    scripted.file_answers = {folder + QStringLiteral("/p.qo-kest")};
    window->project().mnu_datei_speichern_unter_Click();
    QTRY_VERIFY(scripted.open_count() == 0);
    // Write permission comes back before the checks, so that the temporary folder can be cleared
    // away even if a check fails and something was left inside.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QCOMPARE(scripted.messages.size(), 1);
    QCOMPARE(scripted.messages.first().text,
             t(117) + folder + QStringLiteral("/") + t(118) + QStringLiteral("\r\n\r\n") + t(119));
    QCOMPARE(scripted.messages.first().title, t(116));
    QCOMPARE(scripted.messages.first().icon, MsgIcon::Warning);
    // Hidden is included so that a trial or temporary file with a leading dot would be found too.
    QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(window->config().changed());
    QVERIFY(window->state().project_path.isEmpty());
}

void TestProjectCommands::open_uses_dialog_settings_and_refuses_foreign_file() {
    const QString good = projects->filePath(QStringLiteral("good.qo-kest"));
    const QString bad = projects->filePath(QStringLiteral("bad.qo-kest"));
    write_all(good, foreign_version_project());
    // The VERSION text has no space before the "V", unlike the accepted "Quillon V2.00b". If any
    // of this file reached the page, the speed would become 12.
    write_all(bad, "[Qo-Kest]\r\nVERSION=QuillonV1.01a\r\n[CV]\r\nCV010=12\r\n");
    start("[PATH]\r\nPROJECT=" + projects->path().toUtf8() + "\r\n");

    // One answer for each of the three Open commands below, in this order; nullopt stands for a
    // cancelled dialog.
    scripted.file_answers = {std::nullopt, good, bad};
    window->project().mnu_datei_oeffnen_Click();  // cancelled: nothing happens
    QTRY_VERIFY(scripted.open_count() == 0);
    QCOMPARE(scripted.file_requests.size(), 1);
    // A copy, because the list of requests grows with the next commands and a reference into it
    // could become invalid.
    const FileDialogRequest request = scripted.file_requests.first();
    QVERIFY(!request.save);
    QCOMPARE(request.initial_folder, projects->path());
    QCOMPARE(request.default_ext, QStringLiteral("qo-kest"));
    QCOMPARE(request.filter, t(120));
    QVERIFY(window->state().project_path.isEmpty());

    window->project().mnu_datei_oeffnen_Click();
    QTRY_VERIFY(scripted.open_count() == 0);
    QCOMPARE(window->state().project_path, good);
    QCOMPARE(motor_speed(), QStringLiteral("55"));
    // The load pointed the dialogs at the file's folder; the settings reload then at PROJECT.
    QCOMPARE(window->state().project_folder, projects->path());
    // The second dialog starts without a suggested file name.
    QCOMPARE(scripted.file_requests[1].file_name, QString());

    window->project().mnu_datei_oeffnen_Click();
    QTRY_VERIFY(scripted.open_count() == 0);
    QCOMPARE(scripted.messages.size(), 1);
    QCOMPARE(scripted.messages.first().text, t(241) + QStringLiteral(" '") + bad + QStringLiteral("'!"));
    QCOMPARE(scripted.messages.first().title, t(140));
    // The same text serves as the title of the box and, with a full stop added, as the status
    // line.
    QCOMPARE(window->status(), t(140) + QStringLiteral("."));
    // A refused file leaves the open project as it was: path, page and window title still belong
    // to the good one.
    QCOMPARE(window->state().project_path, good);
    QCOMPARE(motor_speed(), QStringLiteral("55"));
    QCOMPARE(window->windowTitle(), kCaption + QStringLiteral(" - good.qo-kest"));
}

void TestProjectCommands::recent_entries_move_and_show_ampersands() {
    QByteArray settings = "[FILES]\r\n";
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        // The names contain "&", which Qt takes as the mark of a shortcut letter in menu texts. It
        // has to be doubled there, so "R&D 1" is shown from "R&&D 1".
        paths << projects->filePath(QStringLiteral("R&D %1.qo-kest").arg(i + 1));
        write_all(paths.last(), foreign_version_project());
        settings += "RECENT_" + QByteArray::number(i + 1) + "=" + paths.last().toUtf8() + "\r\n";
    }
    start(settings);
    QCOMPARE(recent_entry(*window, 0)->text(),
             QStringLiteral("1: ") + QString(paths[0]).replace(QStringLiteral("&"), QStringLiteral("&&")));
    QVERIFY(recent_entry(*window, 7)->isVisible());

    // Entries count from 0, so this opens the fourth file. It moves to the front, the three before
    // it go down by one place, and the last four keep theirs.
    window->project().mnu_recent_Click(3);
    QTRY_VERIFY(scripted.open_count() == 0);
    QCOMPARE(window->state().project_path, paths[3]);
    const QStringList expected{paths[3], paths[0], paths[1], paths[2],
                               paths[4], paths[5], paths[6], paths[7]};
    QCOMPARE(window->project().recent_files(), expected);
    // The settings keys count from 1: RECENT_2 is list position 1, where the former first file now
    // stands.
    QCOMPARE(ini_read(ini(), QStringLiteral("FILES"), QStringLiteral("RECENT_2")), paths[0]);
    QCOMPARE(recent_entry(*window, 0)->text(),
             QStringLiteral("1: ") + QString(paths[3]).replace(QStringLiteral("&"), QStringLiteral("&&")));

    // Opening entry 0 again changes neither the list nor the settings file.
    const QByteArray settings_now = read_all(ini());
    window->project().mnu_recent_Click(0);
    QTRY_VERIFY(scripted.open_count() == 0);
    QCOMPARE(window->project().recent_files(), expected);
    QCOMPARE(read_all(ini()), settings_now);

    // A recent file that is gone is refused and stays in the list.
    QVERIFY(QFile::remove(paths[5]));
    // Position 5 still holds paths[5], because the earlier move changed only positions 0 to 3.
    window->project().mnu_recent_Click(5);
    QTRY_VERIFY(scripted.open_count() == 0);
    QCOMPARE(scripted.messages.size(), 1);
    QCOMPARE(scripted.messages.first().text, t(141) + QStringLiteral("!"));
    QCOMPARE(window->project().recent_files(), expected);
}

void TestProjectCommands::auto_update_switch_is_saved() {
    start(QByteArray());
    // MODE works the other way round from the switch: the 1 that start() writes means off, and 0
    // means on. Each click is written to the settings file at once.
    QVERIFY(!window->project().auto_update());
    QVERIFY(!menu_entry(*window, "mnu_auto_update")->isChecked());
    menu_entry(*window, "mnu_auto_update")->trigger();
    QVERIFY(window->project().auto_update());
    QVERIFY(menu_entry(*window, "mnu_auto_update")->isChecked());
    QCOMPARE(ini_read(ini(), QStringLiteral("UPDATES"), QStringLiteral("MODE")), QStringLiteral("0"));
    menu_entry(*window, "mnu_auto_update")->trigger();
    QVERIFY(!menu_entry(*window, "mnu_auto_update")->isChecked());
    QCOMPARE(ini_read(ini(), QStringLiteral("UPDATES"), QStringLiteral("MODE")), QStringLiteral("1"));
}

void TestProjectCommands::new_keeps_beacon_choice() {
    ProjectBytes bytes{};
    bytes[6] = 0x80 | 0x10;  // outputs 13 to 16 for light functions, one 4-channel beacon
    bytes[11] = 2;
    bytes[12] = 5;
    const QString path = projects->filePath(QStringLiteral("beacon.qo-kest"));
    write_all(path, project_file_text(kCaption, bytes));
    start("[FILES]\r\nLASTFILE=" + path.toUtf8() + "\r\n");
    QCOMPARE(window->config().page().values().opt_rundumlicht, 1);
    // Servo 0 is off in the loaded project, so finding it on after New shows that the page was
    // really reset.
    QVERIFY(!window->config().page().values().chk_config_1[0]);

    window->project().mnu_datei_neu_Click();
    QTRY_VERIFY(scripted.open_count() == 0);
    const ConfigValues values = window->config().page().values();
    // The beacon choice is the one value that stays. The others return to their defaults: ID 5
    // would be entry 4, and the page shows entry 0.
    QCOMPARE(values.opt_rundumlicht, 1);
    for (int servo = 0; servo < 4; ++servo) QVERIFY(values.chk_config_1[size_t(servo)]);
    QCOMPARE(values.sli_speed, 6);
    QCOMPARE(values.cmb_roadtrain, 0);
    QVERIFY(window->state().project_path.isEmpty());
    QCOMPARE(window->windowTitle(), kCaption);
    QVERIFY(!window->config().changed());
    // New leaves the image, the recent list and the settings file alone.
    QCOMPARE(window->config().image()[12], quint8(5));
    QCOMPARE(window->project().recent_files().first(), path);
}

// These tests open widgets, so they need the full QApplication that QTEST_MAIN creates here.
QTEST_MAIN(TestProjectCommands)
#include "test_project_commands.moc"
