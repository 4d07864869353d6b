#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Message boxes and file choices behind narrow interfaces (QtCore only): the window shows them
// with widgets, tests answer them by script, a program without a window answers without asking.
enum class MsgIcon { None, Error, Warning, Question, Information };
// YesNoDefaultNo: a question whose Yes starts something that cannot be taken back; Enter and
// Escape answer No.
enum class MsgButtons { Ok, YesNo, YesNoCancel, YesNoDefaultNo };
enum class MsgResult { Ok, Yes, No, Cancel };

struct FileDialogRequest {
    bool save = false;
    QString title;
    QString initial_folder;
    QString file_name;    // default file name
    QString default_ext;  // without dot, e.g. "qo-kest"
    QString filter;       // "Description (*.ext)|*.ext" style or Qt style "Desc (*.ext)"
};

// The preview before a configuration write: every setting that will change, "setting: module → page".
struct WritePreviewRequest {
    QString module;     // the module's name, as identified
    QStringList lines;  // config_difference_line of each difference
    QString backup;     // the backup project file of the module's configuration
};
struct WritePreviewAnswer {
    bool write = false;           // Write (true) or Cancel
    bool dont_ask_again = false;  // "Don't ask again" was checked
};

// The answer of a box that nobody could be asked, or that was closed unanswered: Ok, No, Cancel.
inline MsgResult default_answer(MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::Ok:
            return MsgResult::Ok;
        case MsgButtons::YesNo:
        case MsgButtons::YesNoDefaultNo:
            return MsgResult::No;
        case MsgButtons::YesNoCancel:
            break;
    }
    return MsgResult::Cancel;
}

// Blocking answers, for code that may wait for the user: procedures on the link thread (the window
// answers through WindowDialogs meanwhile) and a program without a window.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a modal message box; `title` empty means the program's name.
    virtual MsgResult message_box(const QString& text, const QString& title, MsgIcon icon,
                                  MsgButtons buttons) = 0;
    // Returns the chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> file_dialog(const FileDialogRequest& request) = 0;
    // Shows the write preview (modal) and returns the answer; where nobody can be asked, Cancel.
    virtual WritePreviewAnswer write_preview(const WritePreviewRequest& request) {
        (void)request;
        return {};
    }
};

// Answers every box and dialog at once with its default (Ok, No, Cancel, no file, no write).
Dialogs& default_dialogs();

// The window's dialogs, for code on the window's own thread, which never waits: each call opens a
// window-modal dialog and returns at once; `done` runs later on the same thread with the answer,
// never from inside the call. `close` shuts a dialog that is still open without running its
// `done` (the caller has answered in its place); an id that is no longer open is ignored.
class WindowDialogs {
public:
    using Id = quint64;
    virtual ~WindowDialogs() = default;
    virtual Id open_message_box(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons,
                                std::function<void(MsgResult)> done = {}) = 0;
    virtual Id open_file_dialog(const FileDialogRequest& request,
                                std::function<void(std::optional<QString>)> done) = 0;
    virtual Id open_write_preview(const WritePreviewRequest& request,
                                  std::function<void(WritePreviewAnswer)> done) = 0;
    virtual void close(Id id) = 0;
};
