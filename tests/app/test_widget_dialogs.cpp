#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "app/widget_dialogs.h"

// The message boxes the window shows: a question whose Yes cannot be taken back answers No to
// Enter and Escape.
class TestWidgetDialogs : public QObject {
    Q_OBJECT

    // Answers the next message box with `key`, or with a click on its Yes button when key is 0.
    static void answer_with(int key) {
        QTimer::singleShot(0, [key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QCOMPARE(box->icon(), QMessageBox::Question);
            if (key == 0) {
                box->button(QMessageBox::Yes)->click();
            } else {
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
        QCOMPARE(dialogs.message_box(QStringLiteral("Update?"), QString(), MsgIcon::Question,
                                     MsgButtons::YesNoDefaultNo),
                 MsgResult(answer));
    }
};

QTEST_MAIN(TestWidgetDialogs)
#include "test_widget_dialogs.moc"
