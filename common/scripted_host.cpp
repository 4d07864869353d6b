#include "common/scripted_host.h"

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
