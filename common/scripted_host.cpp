#include "common/scripted_host.h"

#include <QCoreApplication>
#include <QMetaObject>

MsgResult ScriptedDialogs::message_box(const QString& text, const QString& title, MsgIcon icon,
                                       MsgButtons buttons) {
    messages.append({text, title, icon, buttons});
    if (on_message) on_message(messages.last());
    if (!answers.isEmpty()) return answers.takeFirst();
    return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
}

std::optional<QString> ScriptedDialogs::file_dialog(const FileDialogRequest& request) {
    file_requests.append(request);
    if (!file_answers.isEmpty()) return file_answers.takeFirst();
    return std::nullopt;
}

WritePreviewAnswer ScriptedDialogs::write_preview(const WritePreviewRequest& request) {
    previews.append(request);
    if (on_preview) on_preview(previews.last());
    if (!preview_answers.isEmpty()) return preview_answers.takeFirst();
    return {true, false};
}

ScriptedDialogs::Id ScriptedDialogs::queue_answer(std::function<void()> while_up, std::function<void()> answer) {
    const Id id = ++m_next;
    m_open.append(id);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = std::weak_ptr<int>(m_alive), id, while_up = std::move(while_up), answer = std::move(answer)] {
            if (alive.expired() || !m_open.contains(id)) return;  // closed before the user answered
            if (while_up) while_up();
            if (!m_open.removeOne(id)) return;  // the hook closed it
            if (answer) answer();
        },
        Qt::QueuedConnection);
    return id;
}

ScriptedDialogs::Id ScriptedDialogs::open_message_box(const QString& text, const QString& title, MsgIcon icon,
                                                      MsgButtons buttons, std::function<void(MsgResult)> done) {
    messages.append({text, title, icon, buttons});
    const qsizetype index = messages.size() - 1;
    std::optional<MsgResult> scripted;
    if (!answers.isEmpty()) scripted = answers.takeFirst();
    return queue_answer(
        [this, index] {
            if (on_message) on_message(messages.at(index));
        },
        [buttons, scripted, done = std::move(done)] {
            const MsgResult result =
                scripted ? *scripted : (buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes);
            if (done) done(result);
        });
}

ScriptedDialogs::Id ScriptedDialogs::open_file_dialog(const FileDialogRequest& request,
                                                      std::function<void(std::optional<QString>)> done) {
    file_requests.append(request);
    std::optional<QString> scripted;
    if (!file_answers.isEmpty()) scripted = file_answers.takeFirst();
    return queue_answer({}, [scripted, done = std::move(done)] {
        if (done) done(scripted);
    });
}

ScriptedDialogs::Id ScriptedDialogs::open_write_preview(const WritePreviewRequest& request,
                                                        std::function<void(WritePreviewAnswer)> done) {
    previews.append(request);
    const qsizetype index = previews.size() - 1;
    std::optional<WritePreviewAnswer> scripted;
    if (!preview_answers.isEmpty()) scripted = preview_answers.takeFirst();
    return queue_answer(
        [this, index] {
            if (on_preview) on_preview(previews.at(index));
        },
        [scripted, done = std::move(done)] {
            if (done) done(scripted ? *scripted : WritePreviewAnswer{true, false});
        });
}

void ScriptedDialogs::close(Id id) {
    if (m_open.removeOne(id)) closed.append(id);
}
