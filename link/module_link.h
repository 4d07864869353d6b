#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

#include "common/dialogs.h"
#include "common/procedure_host.h"
#include "link/link_log.h"
#include "link/module_connection.h"
#include "link/serial_link.h"
#include "platform/serial_port.h"

// What owns the link at the moment.
enum class Exchange { None, ReadConfig, WriteConfig, Firmware, Diagnostics, Other };
// The exchange as the link log names it.
QString exchange_name(Exchange kind);

class ModuleLink;

// The procedures' host on the link thread: every status text, lock, pointer change and log line
// goes to the window as a queued call, in the order the procedure made them; a question or a box
// is asked of the window and waited for (a cancel answers it itself). Without a window's dialogs
// every box is answered at once with its default (Ok, No, Cancel).
class LinkHost : public UiHost, public Dialogs {
public:
    explicit LinkHost(ModuleLink& owner) : m_owner(owner) {}

    QString text(int index) const override;
    void set_status(const QString& text) override;
    void set_status_render(StatusRender render) override;
    QString status() const override { return m_status; }
    void set_controls_locked(bool locked) override;
    void set_busy_pointer(bool busy) override;
    Dialogs& dialogs() override { return *this; }

    MsgResult message_box(const QString& text, const QString& title, MsgIcon icon,
                          MsgButtons buttons) override;
    std::optional<QString> file_dialog(const FileDialogRequest& request) override;
    WritePreviewAnswer write_preview(const WritePreviewRequest& request) override;

private:
    ModuleLink& m_owner;
    QString m_status;
};

// The link thread: one QThread with its own event loop that owns the serial port and runs every
// exchange with the module as plain sequential code with blocking waits. The window (or a program
// without one) starts exchanges here and hears about them only through the signals below, which
// arrive queued on the thread that created this object. That thread never waits for the module.
//
// One place knows whether an exchange owns the link: `exchange()`. `start` refuses a second one.
class ModuleLink : public QObject {
    Q_OBJECT
public:
    using PortFactory = std::function<std::unique_ptr<SerialPort>()>;
    // What a running exchange works with; lives on the link thread.
    struct Context {
        SerialPort& port;
        SerialLink& link;
        ModuleConnection& connection;
        UiHost& host;
    };
    using Body = std::function<void(Context&)>;

    // `make_port` runs on the link thread (a QSerialPort belongs to the thread that made it).
    ModuleLink(PortFactory make_port, QString expected_version, QObject* parent = nullptr);
    ~ModuleLink() override;

    // ---- for the creating (window) thread --------------------------------------------------
    Exchange exchange() const { return m_exchange.load(); }
    bool busy() const { return exchange() != Exchange::None; }
    // Runs `body` on the link thread as exchange `kind`; false (nothing happens) while another
    // exchange owns the link.
    bool start(Exchange kind, Body body);
    // The running exchange ends at its next wait (a step that must finish is not interrupted); a
    // pending question or box is answered with Cancel, No or Ok, and the window's dialog that
    // shows it is shut.
    void cancel();
    bool cancel_requested() const { return m_cancel.load(); }
    // Ends the running exchange as cancel() does, waits for it, closes the port and ends the link
    // thread. Whoever owns what a running exchange works with calls it before letting go of that;
    // the destructor does it otherwise. Nothing can be started afterwards.
    void stop();

    // Where questions and boxes of the link thread are shown (nullptr: answered by default). The
    // window's code opens its own dialogs there too.
    void set_dialogs(WindowDialogs* dialogs) { m_dialogs = dialogs; }
    WindowDialogs* dialogs() const { return m_dialogs.load(); }
    // The language table's texts, looked up by the procedures (taken when an exchange starts).
    void set_text_source(std::function<QString(int)> source) { m_text_source = std::move(source); }
    // The page the window shows (the connection step asks whether it is the firmware page).
    void set_active_page(int page) { m_active_page = page; }
    int active_page() const { return m_active_page.load(); }

    quint8 port_number() const { return m_link->port_number.load(); }
    void set_port_number(quint8 n) { m_link->port_number = n; }
    bool link_failed() const { return m_link->link_failed.load(); }
    // Whether the serial port is open (any thread).
    bool port_open() const { return m_port->open_for_others(); }
    // The port's clock in milliseconds (any thread): the clock the exchanges stamp what they
    // receive with, real time on a serial port, virtual time on the in-memory double.
    qint64 clock_ms() const { return m_port->now_ns_for_others() / SerialPort::kNsPerMs; }

    // Lock and unlock of the transfer controls around work of the window's own thread (file
    // operations): the same signal the exchanges use.
    void controls_lock() { emit controlsLockChanged(true); }
    void controls_unlock() { emit controlsLockChanged(false); }
    // A status text of the window's own thread, in order with those of the exchanges.
    void show_status(const QString& text) { emit statusChanged(text); }

    // The log of every byte on the link since the program started (the newest lines; any thread).
    LinkLog& link_log() { return *m_log; }

    // Runs `job` on the link thread without owning the link (set-up; tests).
    void post(std::function<void()> job);

    // ---- for the link thread ------------------------------------------------------------------
    // Runs `call` on the creating thread after everything posted there before.
    void to_window(std::function<void()> call);
    // A running exchange turns into another (the connection step runs an accepted update).
    void set_exchange(Exchange kind);
    QString text(int index) const;
    SerialPort* port() const { return m_port.get(); }
    SerialLink& serial_link() { return *m_link; }
    ModuleConnection& connection() { return *m_connection; }

signals:
    void statusChanged(const QString& text);
    // Right after statusChanged when that text can be made again from the window's own texts
    // (after a language switch): how to make it.
    void statusRendered(const StatusRender& render);
    void controlsLockChanged(bool locked);
    void busyPointerChanged(bool busy);
    // The exchange that owned the link has ended (everything it sent has been delivered before).
    void exchangeFinished(Exchange kind);

private:
    friend class LinkHost;
    struct Question;
    using OpenDialog = std::function<WindowDialogs::Id(WindowDialogs&)>;
    // Opens the dialog on the window's thread and waits here, on the link thread, for its answer
    // or a cancel's.
    void ask_window(const std::shared_ptr<Question>& question, OpenDialog open);
    MsgResult ask(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons);
    std::optional<QString> ask_file(const FileDialogRequest& request);
    WritePreviewAnswer ask_preview(const WritePreviewRequest& request);
    void answer_pending_by_default();

    QThread m_thread;
    std::unique_ptr<LinkLog> m_log;
    QObject* m_worker = nullptr;  // lives on the link thread; jobs are queued to it
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<LinkHost> m_host;
    std::unique_ptr<SerialLink> m_link;
    std::unique_ptr<ModuleConnection> m_connection;
    std::atomic<Exchange> m_exchange{Exchange::None};
    std::atomic_bool m_cancel{false};
    bool m_stopped = false;  // the link thread has ended (window thread)
    std::atomic<int> m_active_page{0};
    // Set on the window's thread, looked at by the link thread before it asks.
    std::atomic<WindowDialogs*> m_dialogs{nullptr};
    std::function<QString(int)> m_text_source;
    mutable QMutex m_texts_mutex;
    QStringList m_texts;
    QMutex m_question_mutex;
    std::shared_ptr<Question> m_pending;

public:
    // [FIRMWARE] ALLOW_PLACEHOLDER as the window read it when the exchange started.
    std::atomic_bool allow_placeholder{false};
    // [FIRMWARE] VERIFY, likewise: the module is identified after an update.
    std::atomic_bool verify_firmware{true};
    // The identification's reply limit as the settings hold it, asked on the creating thread when
    // an exchange starts (unset: the connection keeps its limit).
    std::function<int()> reply_limit_source;
    // Hooks the connection step needs, run on the link thread.
    std::function<void(Context&)> on_version_update;  // the accepted firmware update
};
