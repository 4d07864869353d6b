#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Message boxes and file choices behind one narrow interface (QtCore only): the window shows them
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
