#include <QAction>
#include <QtTest>

#include "app/project_controller.h"
#include "app_fixture.h"
#include "project/settings_file.h"
#include "tests/app/window_controls.h"

namespace {

// A window of its own on the shared program folder (two windows of the program started there).
std::unique_ptr<frm_main> window_on(const ProgramFolder& folder, ScriptedDialogs& dialogs) {
    auto window = std::make_unique<frm_main>(folder.path());
    window->set_dialogs(&dialogs);
    window->start_up();
    return window;
}

}  // namespace

// Two windows of the program on one program folder share its settings file: a save of one keeps
// what the other stored meanwhile.
class TestSharedSettings : public QObject {
    Q_OBJECT
private slots:
    // Projects saved in turn by two windows all end up in the recent list, newest first, also
    // after both windows have closed.
    void interleaved_saves_keep_both_recent_entries() {
        ProgramFolder folder;
        ScriptedDialogs dialogs_a;
        ScriptedDialogs dialogs_b;
        auto a = window_on(folder, dialogs_a);
        auto b = window_on(folder, dialogs_b);
        const QString one = folder.file(QStringLiteral("one.qo-kest"));
        const QString two = folder.file(QStringLiteral("two.qo-kest"));
        const QString three = folder.file(QStringLiteral("three.qo-kest"));

        a->project().project_save(one);
        b->project().project_save(two);
        a->project().project_save(three);
        QCOMPARE(folder.setting(QStringLiteral("FILES"), QStringLiteral("RECENT_1")), three);
        QCOMPARE(folder.setting(QStringLiteral("FILES"), QStringLiteral("RECENT_2")), two);
        QCOMPARE(folder.setting(QStringLiteral("FILES"), QStringLiteral("RECENT_3")), one);
        // Each window shows the list as the file has it after its own save.
        QCOMPARE(a->project().recent_files().mid(0, 3), (QStringList{three, two, one}));

        QVERIFY(b->close());
        QVERIFY(a->close());
        QCOMPARE(folder.setting(QStringLiteral("FILES"), QStringLiteral("RECENT_1")), three);
        QCOMPARE(folder.setting(QStringLiteral("FILES"), QStringLiteral("RECENT_2")), two);
        QCOMPARE(folder.setting(QStringLiteral("FILES"), QStringLiteral("RECENT_3")), one);
        // The last project each window opened: the one saved last.
        QCOMPARE(folder.setting(QStringLiteral("FILES"), QStringLiteral("LASTFILE")), three);
    }

    // A window's save changes only the keys it changed: the other window's switch of the update
    // check and of the language stay.
    void a_save_keeps_the_other_windows_keys() {
        ProgramFolder folder;
        ScriptedDialogs dialogs_a;
        ScriptedDialogs dialogs_b;
        auto a = window_on(folder, dialogs_a);
        auto b = window_on(folder, dialogs_b);
        QCOMPARE(folder.setting(QStringLiteral("UPDATES"), QStringLiteral("MODE")), QStringLiteral("1"));

        a->project().mnu_auto_update_Click();  // on
        QCOMPARE(folder.setting(QStringLiteral("UPDATES"), QStringLiteral("MODE")), QStringLiteral("0"));
        for (QAction* entry : b->language().mnu_sprache_eintrag())
            if (entry->text() == QLatin1String("Deutsch")) entry->trigger();
        QVERIFY(b->close());
        QCOMPARE(folder.setting(QStringLiteral("UPDATES"), QStringLiteral("MODE")), QStringLiteral("0"));
        QCOMPARE(folder.setting(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE")),
                 QStringLiteral("Deutsch"));
        QVERIFY(a->close());
        QCOMPARE(folder.setting(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE")),
                 QStringLiteral("Deutsch"));
        QCOMPARE(folder.setting(QStringLiteral("UPDATES"), QStringLiteral("MODE")), QStringLiteral("0"));
    }

    // The folder of a file a dialog gave is stored as [PATH] LAST_USED; the next start opens the
    // dialogs there while [PATH] PROJECT is empty, and in PROJECT when it is set.
    void dialogs_start_in_the_folder_last_used() {
        ProgramFolder folder;
        QTemporaryDir elsewhere;
        const QString saved = QDir(elsewhere.path()).filePath(QStringLiteral("p.qo-kest"));
        {
            ScriptedDialogs dialogs;
            auto window = window_on(folder, dialogs);
            QCOMPARE(window->state().project_folder, folder.path());  // the writable program folder
            dialogs.file_answers << saved;
            window->project().mnu_datei_speichern_unter_Click();
            QTRY_COMPARE(window->state().project_path, saved);
            QVERIFY(window->close());
        }
        QCOMPARE(folder.setting(QStringLiteral("PATH"), QStringLiteral("LAST_USED")), elsewhere.path());
        // Started without a last project (which would name its own folder).
        folder.setting(QStringLiteral("FILES"), QStringLiteral("LASTFILE"), QString());
        {
            ScriptedDialogs dialogs;
            auto window = window_on(folder, dialogs);
            QCOMPARE(window->state().project_folder, elsewhere.path());
            dialogs.file_answers << QString();  // cancelled
            window->project().mnu_datei_oeffnen_Click();
            QTRY_COMPARE(dialogs.file_requests.size(), 1);
            QCOMPARE(dialogs.file_requests[0].initial_folder, elsewhere.path());
            QVERIFY(window->close());
        }
        folder.setting(QStringLiteral("PATH"), QStringLiteral("PROJECT"), folder.path());
        {
            ScriptedDialogs dialogs;
            auto window = window_on(folder, dialogs);
            QCOMPARE(window->state().project_folder, folder.path());
            QVERIFY(window->close());
        }
    }

    // A settings file over 1 MiB is not read at start, and the status line says so and why.
    void oversized_settings_file_is_named() {
        ProgramFolder folder;
        QFile file(folder.settings_file());
        QVERIFY(file.open(QIODevice::Append));
        file.write(QByteArray(kIniMaxBytes, ';'));
        file.close();
        ScriptedDialogs dialogs;
        auto window = window_on(folder, dialogs);
        QCOMPARE(
            window->status(),
            QStringLiteral("The settings file %1 was not read (it is larger than 1 MiB); the defaults apply.")
                .arg(QDir::toNativeSeparators(folder.settings_file())));
    }
};

QTEST_MAIN(TestSharedSettings)
#include "test_shared_settings.moc"
