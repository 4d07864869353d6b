#include "cli/cli_host.h"

#include <QTextStream>

void CliHost::set_status(const QString& text) {
    m_status = text;
    if (verbose && err && !text.isEmpty()) *err << text << Qt::endl;
}

MsgResult CliHost::message_box(const QString& text, const QString&, MsgIcon icon, MsgButtons buttons) {
    boxes.append({text, icon, buttons});
    // The only Yes/No question a connection asks is whether to update a module whose firmware
    // differs; the command line never updates unasked.
    if (buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoDefaultNo) version_question = true;
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    return buttons == MsgButtons::YesNoCancel ? MsgResult::Cancel : MsgResult::No;
}

std::optional<QString> CliHost::file_dialog(const FileDialogRequest&) {
    std::optional<QString> answer = file_answer;
    file_answer.reset();
    return answer;
}
