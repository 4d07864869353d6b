/*
 * Answers message boxes and file choices at once without showing anything, through one shared
 * object that holds no state.
 */
#include "common/dialogs.h"

namespace {

class DefaultDialogs : public Dialogs {
public:
    MsgResult message_box(const QString&, const QString&, MsgIcon, MsgButtons buttons) override {
        return default_answer(buttons);
    }
    std::optional<QString> file_dialog(const FileDialogRequest&) override { return std::nullopt; }
};

}  // namespace

Dialogs& default_dialogs() {
    // Built on the first call.
    static DefaultDialogs dialogs;
    return dialogs;
}
