// A stand-in for the program's main() for the shutdown tests: the same window on the folder given
// as the first argument, the same event loop, but its message boxes and file dialogs answered by
// script and logged on stdout, and user actions taken from lines on stdin:
//   read | write | firmware | diag | record | search (a read with the port to be searched) |
//   close (QWidget::close) | exit (the Exit menu entry) | changed (unsaved changes) |
//   cancel (the next question is answered Cancel, else No) |
//   when block N <action> | when bootloader <action> (the action runs the moment the update has
//   sent N blocks, or has asked for the bootloader: on this thread in order with the update's own
//   signals, so before the window can hear of the update's end however slow the machine is)
// Every line printed is flushed at once, so the test sees it even when the process ends abruptly.
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <utility>

#include "app/frm_main.h"
#include "common/program_version.h"
#include "common/scripted_host.h"
#include "tests/app/window_controls.h"

namespace {

bool g_closing = false;  // the close was asked for

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The moment of a close, on the steady clock (the test's module stamps its requests on it too).
void say_closing() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    say("CLOSING " +
        QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count())));
}

// Logs every box ("after-close" once the close was asked for); questions are answered No.
class LoggedDialogs : public ScriptedDialogs {
public:
    QString recording;
    MsgResult question_answer = MsgResult::No;
    std::function<void()> after_question;

protected:
    MsgResult answer_box(const Message& box) override {
        say((g_closing ? "BOX after-close " : "BOX ") + box.text.simplified().toUtf8());
        if (box.buttons == MsgButtons::Ok) return MsgResult::Ok;
        // The close that asked goes on (or not) once the answer is in.
        if (after_question) QTimer::singleShot(0, after_question);
        return std::exchange(question_answer, MsgResult::No);
    }
    std::optional<QString> answer_file(const FileDialogRequest&) override { return recording; }
};

// The window as main() makes it, telling whether it accepted each close (the settings are
// written when it does) and every status text.
class DriverWindow : public frm_main {
public:
    using frm_main::frm_main;
    void set_status(const QString& text) override {
        frm_main::set_status(text);
        say("STATUS " + text.simplified().toUtf8());
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        frm_main::closeEvent(event);
        say(event->isAccepted() ? "CLOSE-ACCEPTED" : "CLOSE-REFUSED");
    }
};

// Runs `action` once, the first time the watched widget is shown (also inside a page that is not
// on screen).
class ShowWatch : public QObject {
public:
    ShowWatch(QObject* parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent && m_action) std::exchange(m_action, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    set_application_name();
    if (argc < 2) return 2;
    LoggedDialogs dialogs;
    dialogs.recording = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/recording.dat");
    DriverWindow window(QString::fromLocal8Bit(argv[1]));
    window.set_dialogs(&dialogs);
    dialogs.after_question = [&window] {
        if (window.isVisible()) g_closing = false;
    };
    QObject::connect(&window.link(), &ModuleLink::exchangeFinished, &window, [] { say("EXCHANGE-ENDED"); });
    window.start_up();

    // One user action, as a click or a key does it.
    const auto act = [&window, &dialogs](const QByteArray& command) {
        say("START " + command);
        if (command == "read") {
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        } else if (command == "write") {
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_uebertragen"), Qt::LeftButton);
        } else if (command == "firmware") {
            window.set_active_page(2);
            QTest::mouseClick(control<QPushButton>(window, "cmd_firmwareupdate"), Qt::LeftButton);
        } else if (command == "diag") {
            QTest::keyClick(&window, Qt::Key_F6);
        } else if (command == "record") {
            QTest::mouseClick(window.diagnostics().page().cmd_diagnose_record, Qt::LeftButton);
        } else if (command == "search") {
            control<QComboBox>(window, "cmb_port")->setCurrentIndex(0);
            QTest::mouseClick(control<QPushButton>(window, "cmd_konfiguration_auslesen"), Qt::LeftButton);
        } else if (command == "changed") {
            ConfigValues edited = window.config().page().values();
            edited.txt_cv10 = QStringLiteral("77");
            window.config().page().set_values(edited);
        } else if (command == "cancel") {
            dialogs.question_answer = MsgResult::Cancel;
        } else if (command == "close") {
            say_closing();
            g_closing = true;
            window.close();
        } else if (command == "exit") {
            say_closing();
            g_closing = true;
            menu_entry(window, "mnu_beenden")->trigger();
        }
        // The close was cancelled (or waits for an exchange); a question it opened decides later.
        if (window.isVisible() && dialogs.open_count() == 0) g_closing = false;
        say("END " + command);
    };

    // "when block N <action>" and "when bootloader <action>": the action waits for the update's step.
    // The page hears of each step by a queued call from the link thread, and of the update's end by
    // one queued after it.
    QObject* const armed = new QObject(&window);
    const auto arm = [&window, &act, armed](const QByteArray& command) {
        const QList<QByteArray> words = command.split(' ');
        const QByteArray action = words.last();
        if (words.value(1) == "block") {
            const int blocks = words.value(2).toInt();
            auto* const bar = window.findChild<QProgressBar*>(QStringLiteral("bar_firmware"));
            auto fired = std::make_shared<bool>(false);
            QObject::connect(bar, &QProgressBar::valueChanged, armed,
                             [&act, action, blocks, fired](int sent) {
                                 if (*fired || sent < blocks) return;
                                 *fired = true;
                                 act(action);
                             });
        } else if (words.value(1) == "bootloader") {
            // The hint "do not disconnect" shows when the bootloader is asked for.
            auto* const hint = window.findChild<QLabel*>(QStringLiteral("lab_firmware_hinweis"));
            hint->installEventFilter(new ShowWatch(armed, [&act, action] { act(action); }));
        }
        say("ARMED " + command);
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, int(got));
        while (pending.contains('\n')) {
            const int end = int(pending.indexOf('\n'));
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            // Each action runs from the event loop, as a click does.
            QTimer::singleShot(0, &window, [&act, &arm, command] {
                if (command.startsWith("when ")) {
                    arm(command);
                } else {
                    act(command);
                }
            });
        }
    });

    const int code = app.exec();
    say("EXEC-RETURNED " + QByteArray::number(code));
    return code;
}
