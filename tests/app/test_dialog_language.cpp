/*
 * Checks that, once a language is picked from the menu, a real question box and a page button both
 * show that language's words. Each data row starts the main window in German, triggers the menu
 * entry and then reads the buttons of a box that is actually open. The box is read and answered
 * from a timer callback, because the test function itself is busy waiting for the answer at that
 * time.
 */
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/captions.h"
#include "app/frm_main.h"
#include "app_fixture.h"
#include "tests/app/window_controls.h"

namespace {

// Button texts of one box with the mnemonic markers already taken out; the fields stay empty when
// no box was read.
struct ShownBox {
    QString yes;
    QString no;
    QString cancel;
};

// Shows a real question box through the window's own dialogs and reads its buttons while it is up;
// answers "No", so the box's answer mapping is checked as well.
ShownBox read_question_box(frm_main& window, MsgResult& answer) {
    ShownBox shown;
    QTimer poll;
    poll.setInterval(5);
    // No message box is the active modal widget until it is up, so the timer looks again every 5
    // ms. It stops before the click, so a later tick cannot read or answer a second time.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        shown.yes = without_mnemonic(box->button(QMessageBox::Yes)->text());
        shown.no = without_mnemonic(box->button(QMessageBox::No)->text());
        shown.cancel = without_mnemonic(box->button(QMessageBox::Cancel)->text());
        box->button(QMessageBox::No)->click();
    });
    // Started before the box is opened, so the polling works whether the call below returns at
    // once or only after the answer.
    poll.start();
    bool answered = false;
    window.window_dialogs()->open_message_box(QStringLiteral("?"), QString(), MsgIcon::Question,
                                              MsgButtons::YesNoCancel, [&](MsgResult result) {
                                                  answer = result;
                                                  answered = true;
                                              });
    // A timeout only warns: the caller's comparisons then fail, as its answer still holds the
    // value it was given.
    if (!QTest::qWaitFor([&] { return answered; })) qWarning("the question was not answered");
    return shown;
}

}  // namespace

// Qt's own dialog buttons and the program's own page texts speak the language chosen in the
// Language menu.
class TestDialogLanguage : public QObject {
    Q_OBJECT
private slots:
    void question_box_buttons_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("yes");
        QTest::addColumn<QString>("no");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("charts");  // the diagnostics page's charts button
        QTest::newRow("Deutsch") << "Deutsch"
                                 << "Ja"
                                 << "Nein"
                                 << "Abbrechen"
                                 << "Diagramme";
        QTest::newRow("Francais") << "Francais"
                                  << "Oui"
                                  << "Non"
                                  << "Annuler"
                                  << "Graphiques";
        QTest::newRow("English") << "English"
                                 << "Yes"
                                 << "No"
                                 << "Cancel"
                                 << "Charts";
        // The Dansk file holds nothing but text 0, so English words are expected, not the German
        // ones of the start.
        QTest::newRow("other language file") << "Dansk"
                                             << "Yes"
                                             << "No"
                                             << "Cancel"
                                             << "Charts";
    }
    void question_box_buttons() {
        QFETCH(QString, language);
        QFETCH(QString, yes);
        QFETCH(QString, no);
        QFETCH(QString, cancel);
        QFETCH(QString, charts);
        ProgramFolder folder;
        folder.write(QStringLiteral("Dansk.lang"), "0=Fil\r\n");
        folder.setting(QStringLiteral("SETTINGS"), QStringLiteral("LANGUAGE"), QStringLiteral("Deutsch"));
        frm_main window(folder.path());
        window.start_up();
        // Through the menu, away from the German the window started with.
        QAction* entry = nullptr;
        for (QAction* candidate : window.language().mnu_sprache_eintrag())
            if (candidate->text() == language) entry = candidate;
        // Leaves the test when the menu has no such entry, before the pointer is used.
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(window.state().language_name, language);
        QCOMPARE(window.diagnostics().page().cmd_charts->text(), charts);

        // Starts at a value other than No, so the last comparison proves that the callback
        // delivered the answer.
        MsgResult answer = MsgResult::Ok;
        const ShownBox shown = read_question_box(window, answer);
        QCOMPARE(shown.yes, yes);
        QCOMPARE(shown.no, no);
        QCOMPARE(shown.cancel, cancel);
        QCOMPARE(answer, MsgResult::No);
    }
};

QTEST_MAIN(TestDialogLanguage)
#include "test_dialog_language.moc"
