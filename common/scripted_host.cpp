/*
 * Plays the user for code that opens dialogs. Blocking calls record the request and take the
 * answer at once; the open_ calls record it, register an id as open and post the answer to the
 * event loop. Both ways meet in the same answer_ methods, so hooks and answer queues behave alike.
 * The open_ calls need a running QCoreApplication, whose event loop delivers the answers.
 */
#include "common/scripted_host.h"

#include <QCoreApplication>
#include <QMetaObject>

MsgResult ScriptedDialogs::message_box(const QString& text, const QString& title, MsgIcon icon,
                                       MsgButtons buttons) {
    messages.append({text, title, icon, buttons});
    return answer_box(messages.last());
}

std::optional<QString> ScriptedDialogs::file_dialog(const FileDialogRequest& request) {
    file_requests.append(request);
    return answer_file(request);
}

WritePreviewAnswer ScriptedDialogs::write_preview(const WritePreviewRequest& request) {
    previews.append(request);
    return answer_preview(previews.last());
}

MsgResult ScriptedDialogs::answer_box(const Message& box) {
    // The hook runs before the queue is looked at, so it can still add the answer for this very
    // box.
    if (on_message) on_message(box);
    if (!answers.isEmpty()) return answers.takeFirst();
    return box.buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
}

std::optional<QString> ScriptedDialogs::answer_file(const FileDialogRequest&) {
    if (!file_answers.isEmpty()) return file_answers.takeFirst();
    return std::nullopt;
}

WritePreviewAnswer ScriptedDialogs::answer_preview(const WritePreviewRequest& request) {
    if (on_preview) on_preview(request);
    if (!preview_answers.isEmpty()) return preview_answers.takeFirst();
    return {true, false};
}

ScriptedDialogs::Id ScriptedDialogs::queue_answer(std::function<void()> answer) {
    const Id id = ++m_next;
    m_open.append(id);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = std::weak_ptr<int>(m_alive), id, answer = std::move(answer)] {
            // The expiry test must come first: once it is true, `this` is gone and m_open may not
            // be touched.
            if (alive.expired() || !m_open.contains(id)) return;  // closed before the user saw it
            answer();
        },
        Qt::QueuedConnection);
    return id;
}

bool ScriptedDialogs::take_open(Id id) {
    return m_open.removeOne(id);
}

ScriptedDialogs::Id ScriptedDialogs::open_message_box(const QString& text, const QString& title, MsgIcon icon,
                                                      MsgButtons buttons,
                                                      std::function<void(MsgResult)> done) {
    messages.append({text, title, icon, buttons});
    // A copy, because the list may grow or be cleared before the queued answer runs.
    const Message box = messages.last();
    // The callback needs an id that exists only after queue_answer returns; the shared holder is
    // filled before the event loop can run the callback.
    auto id = std::make_shared<Id>(0);
    *id = queue_answer([this, id, box, done = std::move(done)] {
        const MsgResult result = answer_box(box);
        // Taking the id out before calling done means open_count() no longer counts this box while
        // done runs.
        if (take_open(*id) && done) done(result);  // unless the hook closed it
    });
    return *id;
}

ScriptedDialogs::Id ScriptedDialogs::open_file_dialog(const FileDialogRequest& request,
                                                      std::function<void(std::optional<QString>)> done) {
    file_requests.append(request);
    auto id = std::make_shared<Id>(0);
    *id = queue_answer([this, id, request, done = std::move(done)] {
        std::optional<QString> path = answer_file(request);
        if (take_open(*id) && done) done(std::move(path));
    });
    return *id;
}

ScriptedDialogs::Id ScriptedDialogs::open_write_preview(const WritePreviewRequest& request,
                                                        std::function<void(WritePreviewAnswer)> done) {
    previews.append(request);
    auto id = std::make_shared<Id>(0);
    *id = queue_answer([this, id, request, done = std::move(done)] {
        const WritePreviewAnswer answer = answer_preview(request);
        if (take_open(*id) && done) done(answer);
    });
    return *id;
}

void ScriptedDialogs::close(Id id) {
    // An id already answered or closed is no longer in m_open, so closing it again records
    // nothing.
    if (m_open.removeOne(id)) closed.append(id);
}
