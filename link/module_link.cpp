#include "link/module_link.h"

#include <QMetaObject>
#include <QSemaphore>
#include <optional>

struct ModuleLink::Question {
    QMutex mutex;
    QWaitCondition answered_condition;
    bool answered = false;
    MsgButtons buttons = MsgButtons::Ok;
    MsgResult result = MsgResult::Ok;
    std::optional<QString> path;
    bool dont_ask_again = false;

    // The first answer counts (the window's, or a cancel's).
    void answer(MsgResult r, std::optional<QString> p = std::nullopt, bool dont_ask = false) {
        QMutexLocker lock(&mutex);
        if (answered) return;
        answered = true;
        result = r;
        path = std::move(p);
        dont_ask_again = dont_ask;
        answered_condition.wakeAll();
    }
    void answer_by_default() {
        switch (buttons) {
            case MsgButtons::Ok:
                answer(MsgResult::Ok);
                break;
            case MsgButtons::YesNo:
            case MsgButtons::YesNoDefaultNo:
                answer(MsgResult::No);
                break;
            case MsgButtons::YesNoCancel:
                answer(MsgResult::Cancel);
                break;
        }
    }
    void wait() {
        QMutexLocker lock(&mutex);
        while (!answered) answered_condition.wait(&mutex);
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

ModuleLink::ModuleLink(PortFactory make_port, QString expected_version, QObject* parent) : QObject(parent) {
    m_thread.setObjectName(QStringLiteral("link"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // The port is made on the link thread; the rest only refers to it.
    QSemaphore made;
    QMetaObject::invokeMethod(
        m_worker,
        [&] {
            m_port = make_port();
            made.release();
        },
        Qt::QueuedConnection);
    made.acquire();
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
    cancel();
    // The port is closed and let go on its own thread.
    QMetaObject::invokeMethod(
        m_worker,
        [this] {
            if (m_port->PortOpen()) m_port->setPortOpen(false);
            m_port.reset();
        },
        Qt::QueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool ModuleLink::start(Exchange kind, Body body) {
    Exchange expected = Exchange::None;
    if (kind == Exchange::None || !m_exchange.compare_exchange_strong(expected, kind)) return false;
    m_cancel = false;
    if (m_text_source) {
        QStringList texts;
        for (int i = 0; i <= 700; ++i) texts << m_text_source(i);
        QMutexLocker lock(&m_texts_mutex);
        m_texts = std::move(texts);
    }
    post([this, body = std::move(body)] {
        Context context{*m_port, *m_link, *m_connection, *m_host};
        body(context);
        to_window([this] {
            const Exchange ended = m_exchange.exchange(Exchange::None);
            emit exchangeFinished(ended);
        });
    });
    return true;
}

void ModuleLink::cancel() {
    m_cancel = true;
    if (m_port) m_port->wake_waits();
    answer_pending_by_default();
}

void ModuleLink::post(std::function<void()> job) {
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

void ModuleLink::to_window(std::function<void()> call) {
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

QString ModuleLink::text(int index) const {
    // The window's own thread asks the language table itself: the copy is taken only when an
    // exchange starts.
    if (QThread::currentThread() == thread() && m_text_source) return m_text_source(index);
    QMutexLocker lock(&m_texts_mutex);
    if (index < 0 || index >= m_texts.size()) return QString();
    return m_texts.at(index);
}

void ModuleLink::answer_pending_by_default() {
    QMutexLocker lock(&m_question_mutex);
    if (m_pending) m_pending->answer_by_default();
}

MsgResult ModuleLink::ask(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons) {
    auto question = std::make_shared<Question>();
    question->buttons = buttons;
    {
        QMutexLocker lock(&m_question_mutex);
        m_pending = question;
    }
    if (!m_dialogs || m_cancel.load()) {
        question->answer_by_default();
    } else {
        to_window([this, question, text, title, icon, buttons] {
            if (!m_dialogs) return question->answer_by_default();
            {
                QMutexLocker lock(&question->mutex);
                if (question->answered) return;  // a cancel came first: the box is not shown
            }
            question->answer(m_dialogs->message_box(text, title, icon, buttons));
        });
    }
    question->wait();
    QMutexLocker lock(&m_question_mutex);
    m_pending.reset();
    return question->result;
}

std::optional<QString> ModuleLink::ask_file(const FileDialogRequest& request) {
    auto question = std::make_shared<Question>();
    question->buttons = MsgButtons::YesNoCancel;  // a cancel answers "no file"
    {
        QMutexLocker lock(&m_question_mutex);
        m_pending = question;
    }
    if (!m_dialogs || m_cancel.load()) {
        question->answer_by_default();
    } else {
        to_window([this, question, request] {
            if (!m_dialogs) return question->answer_by_default();
            const std::optional<QString> path = m_dialogs->file_dialog(request);
            question->answer(path ? MsgResult::Ok : MsgResult::Cancel, path);
        });
    }
    question->wait();
    QMutexLocker lock(&m_question_mutex);
    m_pending.reset();
    return question->path;
}

WritePreviewAnswer ModuleLink::ask_preview(const WritePreviewRequest& request) {
    auto question = std::make_shared<Question>();
    question->buttons = MsgButtons::YesNoCancel;  // a cancel answers Cancel: nothing is written
    {
        QMutexLocker lock(&m_question_mutex);
        m_pending = question;
    }
    if (!m_dialogs || m_cancel.load()) {
        question->answer_by_default();
    } else {
        to_window([this, question, request] {
            if (!m_dialogs) return question->answer_by_default();
            {
                QMutexLocker lock(&question->mutex);
                if (question->answered) return;  // a cancel came first: the preview is not shown
            }
            const WritePreviewAnswer a = m_dialogs->write_preview(request);
            question->answer(a.write ? MsgResult::Yes : MsgResult::Cancel, std::nullopt, a.dont_ask_again);
        });
    }
    question->wait();
    QMutexLocker lock(&m_question_mutex);
    m_pending.reset();
    return {question->result == MsgResult::Yes, question->dont_ask_again};
}
