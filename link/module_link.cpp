/*
 * Runs exchanges with a module one at a time on a separate thread and carries their status texts,
 * locks and questions back to the creating thread. start() claims the exchange kind, copies the
 * texts and queues the body; after the body, a last queued call frees the claim and reports the
 * end. A question blocks the link thread on a shared Question until a dialog callback or cancel()
 * answers it. stop() cancels, has the port closed on the link thread and joins that thread.
 */
#include "link/module_link.h"

#include <QMetaObject>
#include <QSemaphore>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "common/thread_handoff.h"

// The standard library's mutex and condition (not Qt's) so that a sanitized build sees the wait
// let the mutex go and take it again.
struct ModuleLink::Question {
    std::mutex mutex;
    std::condition_variable answered_condition;
    bool answered = false;
    MsgButtons buttons = MsgButtons::Ok;
    MsgResult result = MsgResult::Ok;
    std::optional<QString> path;
    bool dont_ask_again = false;
    WindowDialogs::Id shown = 0;  // the window's dialog while it is open (window thread only)

    // The first answer counts (the window's, or a cancel's).
    void answer(MsgResult r, std::optional<QString> p = std::nullopt, bool dont_ask = false) {
        std::lock_guard lock(mutex);
        // A click and a cancel can both arrive. The later one changes nothing, which lets the
        // asker read the fields without the lock once wait() has returned.
        if (answered) return;
        answered = true;
        result = r;
        path = std::move(p);
        dont_ask_again = dont_ask;
        answered_condition.notify_all();
    }
    void answer_by_default() { answer(default_answer(buttons)); }
    bool is_answered() {
        std::lock_guard lock(mutex);
        return answered;
    }
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate is tested before sleeping too, so an answer given before the wait began is
        // not missed.
        answered_condition.wait(lock, [this] { return answered; });
    }
};

// ---- LinkHost --------------------------------------------------------------------------------

QString LinkHost::text(int index) const {
    return m_owner.text(index);
}

void LinkHost::set_status(const QString& text) {
    m_status = text;
    m_owner.to_window([owner = &m_owner, text] { emit owner->statusChanged(text); });
}

void LinkHost::set_status_render(StatusRender render) {
    // Called here on the link thread first, because `render` is moved into the queued call below
    // and must not be used after that.
    m_status = render(*this);
    // Every status text goes out as text (whoever follows the status sees them all); the way to
    // make it again follows at once for the window.
    m_owner.to_window([owner = &m_owner, text = m_status, render = std::move(render)] {
        emit owner->statusChanged(text);
        emit owner->statusRendered(render);
    });
}

void LinkHost::set_controls_locked(bool locked) {
    m_owner.to_window([owner = &m_owner, locked] { emit owner->controlsLockChanged(locked); });
}

void LinkHost::set_busy_pointer(bool busy) {
    m_owner.to_window([owner = &m_owner, busy] { emit owner->busyPointerChanged(busy); });
}

MsgResult LinkHost::message_box(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons) {
    return m_owner.ask(text, title, icon, buttons);
}

std::optional<QString> LinkHost::file_dialog(const FileDialogRequest& request) {
    return m_owner.ask_file(request);
}

WritePreviewAnswer LinkHost::write_preview(const WritePreviewRequest& request) {
    return m_owner.ask_preview(request);
}

// ---- ModuleLink ------------------------------------------------------------------------------

QString exchange_name(Exchange kind) {
    switch (kind) {
        case Exchange::None:
            return QStringLiteral("none");
        case Exchange::ReadConfig:
            return QStringLiteral("configuration read");
        case Exchange::WriteConfig:
            return QStringLiteral("configuration write");
        case Exchange::Firmware:
            return QStringLiteral("firmware update");
        case Exchange::Diagnostics:
            return QStringLiteral("diagnostics");
        // Shares the name below with values outside the enumeration. Without a `default` label
        // compilers can warn about a new kind that has no case.
        case Exchange::Other:
            break;
    }
    return QStringLiteral("connection");
}

ModuleLink::ModuleLink(PortFactory make_port, QString expected_version, QObject* parent) : QObject(parent) {
    m_thread.setObjectName(QStringLiteral("link"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // The port is made on the link thread; the rest only refers to it.
    QSemaphore made;
    // The job may use the constructor's locals by reference because acquire() below holds the
    // constructor until the port and log exist.
    post_call(m_worker, [&] {
        m_port = make_port();
        m_log = std::make_unique<LinkLog>(m_port->now_ns());
        m_port->set_tap(m_log.get());
        handoff_release(&made);
        made.release();
    });
    made.acquire();
    handoff_acquire(&made);
    m_port->set_cancel_flag(&m_cancel);
    m_host = std::make_unique<LinkHost>(*this);
    m_link = std::make_unique<SerialLink>(*m_port, *m_host);
    m_connection = std::make_unique<ModuleConnection>(*m_link, std::move(expected_version));
    m_connection->firmware_page_active = [this] { return m_active_page.load() == 2; };
    m_connection->run_firmware_update = [this] {
        if (!on_version_update) return;
        Context context{*m_port, *m_link, *m_connection, *m_host};
        on_version_update(context);
    };
}

ModuleLink::~ModuleLink() {
    stop();
}

void ModuleLink::stop() {
    if (m_stopped) return;
    m_stopped = true;
    // The close is queued behind a running exchange, so without the cancel first, stop() would
    // wait for that exchange to run its full length.
    cancel();
    // The port is closed and let go on its own thread; this is the thread's last work.
    post([this] {
        if (m_port->PortOpen()) m_port->setPortOpen(false);
        m_port.reset();
        m_log.reset();
        handoff_release(&m_thread);
    });
    m_thread.quit();
    m_thread.wait();
    handoff_acquire(&m_thread);
}

bool ModuleLink::start(Exchange kind, Body body) {
    if (m_stopped) return false;
    Exchange expected = Exchange::None;
    // Compare and store are one atomic step, so two callers cannot both win. None is refused
    // because the link would look free while the body ran.
    if (kind == Exchange::None || !m_exchange.compare_exchange_strong(expected, kind)) return false;
    // Cleared only after the claim: a refused start must not undo a cancel meant for the running
    // exchange.
    m_cancel = false;
    if (reply_limit_source) m_connection->reply_limit_ms = reply_limit_source();
    if (m_text_source) {
        QStringList texts;
        // Takes 701 texts, indexes 0 to 700, before the lock is held.
        for (int i = 0; i <= 700; ++i) texts << m_text_source(i);
        QMutexLocker lock(&m_texts_mutex);
        m_texts = std::move(texts);
    }
    post([this, kind, body = std::move(body)] {
        Context context{*m_port, *m_link, *m_connection, *m_host};
        m_port->note(QStringLiteral("exchange: %1").arg(exchange_name(kind)));
        body(context);
        m_port->note(QStringLiteral("end of exchange"));
        // The claim is dropped on the window's thread behind everything the body queued there, so
        // busy() holds until those calls are delivered. It is cleared before the signal so that a
        // directly called slot can start the next exchange. The kind is read back because
        // set_exchange() may have changed it: ReadConfig turned into Firmware is reported as
        // Firmware.
        to_window([this] {
            const Exchange ended = m_exchange.exchange(Exchange::None);
            emit exchangeFinished(ended);
        });
    });
    return true;
}

void ModuleLink::set_exchange(Exchange kind) {
    m_exchange = kind;
    m_port->note(QStringLiteral("exchange: %1").arg(exchange_name(kind)));
}

void ModuleLink::cancel() {
    // Set before the pending question is looked at, while ask_window() registers its question
    // before it reads the flag. So either this call finds the question or ask_window() finds the
    // flag; with either order swapped, a question could be left waiting.
    m_cancel = true;
    if (m_port) m_port->wake_waits();
    answer_pending_by_default();
}

void ModuleLink::post(std::function<void()> job) {
    post_call(m_worker, std::move(job));
}

void ModuleLink::to_window(std::function<void()> call) {
    post_call(this, std::move(call));
}

QString ModuleLink::text(int index) const {
    // The window's own thread asks the language table itself: the copy is taken only when an
    // exchange starts.
    if (QThread::currentThread() == thread() && m_text_source) return m_text_source(index);
    QMutexLocker lock(&m_texts_mutex);
    // An index outside the copy gives an empty text: after a copy of 0 to 700, index 701 does.
    if (index < 0 || index >= m_texts.size()) return QString();
    return m_texts.at(index);
}

void ModuleLink::answer_pending_by_default() {
    std::shared_ptr<Question> pending;
    {
        QMutexLocker lock(&m_question_mutex);
        // The copied pointer keeps the question alive even if the asker drops it meanwhile.
        pending = m_pending;
    }
    if (!pending) return;
    pending->answer_by_default();
    // The dialog the window opened for it is shut too (this runs on the window's thread, as the
    // opening did).
    WindowDialogs::Id shown = 0;
    {
        std::lock_guard lock(pending->mutex);
        std::swap(shown, pending->shown);
    }
    WindowDialogs* dialogs = m_dialogs.load();
    // Called with no lock held, since a close that reports back through the answer callback would
    // need the question's mutex.
    if (shown && dialogs) dialogs->close(shown);
}

void ModuleLink::ask_window(const std::shared_ptr<Question>& question, OpenDialog open) {
    {
        QMutexLocker lock(&m_question_mutex);
        m_pending = question;
    }
    if (!m_dialogs || m_cancel.load()) {
        question->answer_by_default();
    } else {
        to_window([this, question, open = std::move(open)] {
            // Without dialogs, or when a cancel came first, nothing is shown.
            WindowDialogs* dialogs = m_dialogs.load();
            if (!dialogs) return question->answer_by_default();
            if (question->is_answered()) return;
            const WindowDialogs::Id shown = open(*dialogs);
            std::lock_guard lock(question->mutex);
            // Kept only while unanswered, so that a later cancel can find the dialog; an answer
            // given during open() leaves nothing to shut.
            if (!question->answered) question->shown = shown;
        });
    }
    // Blocks the calling thread, which must not be the window's: that thread has to open the
    // dialog.
    question->wait();
    QMutexLocker lock(&m_question_mutex);
    m_pending.reset();
}

MsgResult ModuleLink::ask(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons) {
    auto question = std::make_shared<Question>();
    question->buttons = buttons;
    // The callback holds its own reference, so an answer that comes after a cancel still lands in
    // a live Question, which ignores it.
    ask_window(question, [question, text, title, icon, buttons](WindowDialogs& dialogs) {
        return dialogs.open_message_box(text, title, icon, buttons,
                                        [question](MsgResult result) { question->answer(result); });
    });
    return question->result;
}

std::optional<QString> ModuleLink::ask_file(const FileDialogRequest& request) {
    auto question = std::make_shared<Question>();
    question->buttons = MsgButtons::YesNoCancel;  // a cancel answers "no file"
    ask_window(question, [question, request](WindowDialogs& dialogs) {
        return dialogs.open_file_dialog(request, [question](std::optional<QString> path) {
            question->answer(path ? MsgResult::Ok : MsgResult::Cancel, std::move(path));
        });
    });
    return question->path;
}

WritePreviewAnswer ModuleLink::ask_preview(const WritePreviewRequest& request) {
    auto question = std::make_shared<Question>();
    question->buttons = MsgButtons::YesNoCancel;  // a cancel answers Cancel: nothing is written
    ask_window(question, [question, request](WindowDialogs& dialogs) {
        return dialogs.open_write_preview(request, [question](WritePreviewAnswer a) {
            question->answer(a.write ? MsgResult::Yes : MsgResult::Cancel, std::nullopt, a.dont_ask_again);
        });
    });
    // Only an answer with `write` set became Yes; a cancel also leaves dont_ask_again false.
    return {question->result == MsgResult::Yes, question->dont_ask_again};
}
