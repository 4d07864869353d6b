/*
 * Drives QtDialogs with real Qt widgets, first on its own and then with a ModuleLink whose link
 * thread asks the questions. Opening a dialog returns at once and the answer comes through a
 * callback, so the tests let the event loop run in QTRY macros until it arrives. Where a user is
 * simulated, a zero timer is queued before the dialog opens and acts on the active modal widget.
 * The later tests give the dialogs a shown parent window and end them from the program's side,
 * through close() or the link's cancel().
 */
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <optional>

#include "app/config_write_preview.h"
#include "app/widget_dialogs.h"
#include "link/module_link.h"
#include "link/port_double.h"

// The message boxes the window shows: a question whose Yes cannot be taken back answers No to
// Enter and Escape. The write preview lists the changes and answers Write, Cancel and "Don't ask
// again" (which counts only with Write).
class TestWidgetDialogs : public QObject {
    Q_OBJECT

    // Answers the next message box with `key`, or with a click on its Yes button when key is 0.
    static void answer_with(int key) {
        // Call this before the box is opened: the timer fires once the test lets the event loop
        // run, and by then the box is the active modal widget. The key is captured by value
        // because this function has returned by that time.
        QTimer::singleShot(0, [key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A failed check leaves just this lambda; the test itself goes on and then times out
            // waiting for its answer.
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::Question);
            if (key == 0) {
                box->button(QMessageBox::Yes)->click();
            } else {
                // The key goes to the box, not to one of its buttons, so the box's own default and
                // escape buttons decide the answer.
                QTest::keyClick(box, Qt::Key(key));
            }
        });
    }

private slots:
    void default_no_question_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(MsgResult::No);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(MsgResult::No);
        QTest::newRow("Yes clicked") << 0 << int(MsgResult::Yes);
    }
    void default_no_question() {
        QFETCH(int, key);
        QFETCH(int, answer);
        QtDialogs dialogs(nullptr);
        answer_with(key);
        // Empty means no answer yet, which keeps that state apart from an answer of No.
        std::optional<MsgResult> answered;
        dialogs.open_message_box(QStringLiteral("Update?"), QString(), MsgIcon::Question,
                                 MsgButtons::YesNoDefaultNo, [&](MsgResult result) { answered = result; });
        // Had the call waited in an event loop of its own, the queued timer would have answered
        // the box already and this would fail.
        QVERIFY(!answered);  // the answer comes later, from the box
        QTRY_VERIFY(answered);
        QCOMPARE(*answered, MsgResult(answer));
        QCOMPARE(dialogs.open_count(), 0);
    }

    // `dont_ask` is the tick the simulated user sets, `write` and `stored` are the expected
    // answer. With Cancel and the tick set, both are expected false.
    void write_preview_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("dont_ask");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("stored");
        QTest::newRow("Write") << "write" << false << true << false;
        QTest::newRow("Write, don't ask again") << "write" << true << true << true;
        QTest::newRow("Enter") << "enter" << false << true << false;
        QTest::newRow("Cancel") << "cancel" << false << false << false;
        QTest::newRow("Cancel, don't ask again") << "cancel" << true << false << false;
        QTest::newRow("Escape, don't ask again") << "escape" << true << false << false;
    }
    void write_preview() {
        QFETCH(QString, action);
        QFETCH(bool, dont_ask);
        QFETCH(bool, write);
        QFETCH(bool, stored);
        const WritePreviewRequest request{
            QStringLiteral("Qo-Ri-Kest"),
            {QStringLiteral("motor speed %: 40 → 55"), QStringLiteral("Road-Train ID: 1 → 4")},
            QStringLiteral("/data/backups/Qo-Ri-Kest_20260101-120000-000_3.qo-kest")};
        // Set once the preview has been found, so an answer that arrived without the dialog being
        // seen fails the test.
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* preview = qobject_cast<ConfigWritePreview*>(QApplication::activeModalWidget());
            QVERIFY(preview);
            seen = true;
            QCOMPARE(preview->lst_changes->count(), 2);
            QCOMPARE(preview->lst_changes->item(1)->text(), QStringLiteral("Road-Train ID: 1 → 4"));
            QVERIFY(preview->lab_heading->text().contains(QStringLiteral("Qo-Ri-Kest")));
            QVERIFY(preview->lab_backup->text().contains(request.backup));
            // Both lines are shown whole, without scrolling.
            QVERIFY(preview->lst_changes->visualItemRect(preview->lst_changes->item(1)).bottom() <
                    preview->lst_changes->viewport()->height());
            // Checked before the row's own value is set, so it covers the state in which the
            // preview opens.
            QVERIFY(!preview->chk_dont_ask->isChecked());
            // The tick has to be set before the action below, which ends the dialog.
            preview->chk_dont_ask->setChecked(dont_ask);
            if (action == QLatin1String("write"))
                preview->cmd_write->click();
            else if (action == QLatin1String("cancel"))
                preview->cmd_cancel->click();
            else
                QTest::keyClick(preview, action == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
        });
        QtDialogs dialogs(nullptr);
        std::optional<WritePreviewAnswer> answer;
        dialogs.open_write_preview(request, [&](WritePreviewAnswer a) { answer = a; });
        QTRY_VERIFY(answer);
        QVERIFY(seen);
        QCOMPARE(answer->write, write);
        QCOMPARE(answer->dont_ask_again, stored);
    }

    // A dialog the window opened is window-modal on it and does not hold the caller; close() shuts
    // it without an answer, and ids that are no longer open are ignored.
    void close_shuts_without_answer_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("message box") << "message";
        QTest::newRow("file dialog") << "file";
        QTest::newRow("write preview") << "preview";
    }
    void close_shuts_without_answer() {
        QFETCH(QString, kind);
        // Declared before `dialogs`, so it is destroyed after it and the parent outlives the
        // object that opens dialogs on it.
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtDialogs dialogs(&window);
        int answers = 0;
        QtDialogs::Id id = 0;
        if (kind == QLatin1String("message"))
            id = dialogs.open_message_box(QStringLiteral("Save?"), QString(), MsgIcon::Question,
                                          MsgButtons::YesNoCancel, [&](MsgResult) { ++answers; });
        else if (kind == QLatin1String("file"))
            id = dialogs.open_file_dialog(FileDialogRequest{}, [&](std::optional<QString>) { ++answers; });
        else
            id = dialogs.open_write_preview(WritePreviewRequest{}, [&](WritePreviewAnswer) { ++answers; });
        // A QPointer turns null when its object is destroyed, which lets the test tell a deleted
        // dialog from a hidden one.
        const QPointer<QDialog> shown = dialogs.dialog(id);
        QVERIFY(shown);
        QTRY_VERIFY(shown->isVisible());
        QCOMPARE(shown->windowModality(), Qt::WindowModal);
        QCOMPARE(shown->parentWidget(), &window);
        dialogs.close(id);
        QTRY_VERIFY(!shown);  // gone, not just hidden
        QCOMPARE(dialogs.open_count(), 0);
        // First the id just closed, then one that no open call here returned; neither may change
        // anything.
        dialogs.close(id);
        dialogs.close(id + 1);
        // Lets the event loop run a little longer, so an answer still queued would be counted
        // before the comparison.
        QTest::qWait(20);
        QCOMPARE(answers, 0);
    }

    // A question the link thread asks is shown in a real dialog while the link thread waits; a
    // cancel (the window closing) answers it in the user's place and shuts that dialog.
    void link_question_closed_by_cancel_data() {
        // `buttons` matters for the message rows alone; the 0 in the others is a filler. `answer`
        // is the text the link thread makes of the result it gets.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("answer");
        QTest::newRow("question Yes/No") << "message" << int(MsgButtons::YesNo) << "No";
        QTest::newRow("question Yes/No/Cancel") << "message" << int(MsgButtons::YesNoCancel) << "Cancel";
        QTest::newRow("failure box") << "message" << int(MsgButtons::Ok) << "Ok";
        QTest::newRow("file dialog") << "file" << 0 << "no file";
        QTest::newRow("write preview") << "preview" << 0 << "no write";
    }
    void link_question_closed_by_cancel() {
        QFETCH(QString, kind);
        QFETCH(int, buttons);
        QFETCH(QString, answer);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QtDialogs dialogs(&window);
        ModuleLink link([] { return std::make_unique<PortDouble>(); }, QStringLiteral("V1.01a"));
        link.set_dialogs(&dialogs);
        QString got;  // written by the link thread before its exchange ends
        // This lambda runs on the link thread. Unlike the open_ calls above, the calls on `asked`
        // return the answer itself, so that thread is held until there is one.
        QVERIFY(link.start(Exchange::Other, [&](ModuleLink::Context& context) {
            Dialogs& asked = context.host.dialogs();
            if (kind == QLatin1String("message")) {
                const MsgResult r = asked.message_box(QStringLiteral("Go on?"), QString(), MsgIcon::Question,
                                                      MsgButtons(buttons));
                // A result other than Yes, No or Ok ends up as "Cancel".
                got = r == MsgResult::Yes  ? "Yes"
                      : r == MsgResult::No ? "No"
                      : r == MsgResult::Ok ? "Ok"
                                           : "Cancel";
            } else if (kind == QLatin1String("file")) {
                got = asked.file_dialog(FileDialogRequest{}).value_or(QStringLiteral("no file"));
            } else {
                got = asked.write_preview(WritePreviewRequest{}).write ? "write" : "no write";
            }
        }));
        QTRY_COMPARE(dialogs.open_count(), 1);
        // The link thread caused the dialog to open, so the test has no id for it and finds it as
        // a child of the window.
        const QList<QDialog*> open = window.findChildren<QDialog*>();
        QCOMPARE(open.size(), 1);
        const QPointer<QDialog> shown = open.first();
        QTRY_VERIFY(shown->isVisible());
        // Gives the exchange time to end by mistake; it must still be busy while nobody has
        // answered.
        QTest::qWait(50);
        QVERIFY(link.busy());  // the link thread waits for the answer

        link.cancel();
        QTRY_VERIFY(!shown);  // the dialog it opened is gone
        // Has to come before `got` is read: until the exchange has ended, the link thread may
        // still be writing it.
        QTRY_VERIFY(!link.busy());
        QCOMPARE(got, answer);
        QCOMPARE(dialogs.open_count(), 0);
        // Looks at the window's children as well, since a dialog could be off the count and still
        // exist.
        QVERIFY(window.findChildren<QDialog*>().isEmpty());
    }
};

// QTEST_MAIN sets up a QApplication here, which the widgets need.
QTEST_MAIN(TestWidgetDialogs)
#include "test_widget_dialogs.moc"
