#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// Message boxes and file dialogs behind one narrow interface, so that tests answer them by script.
enum class MsgIcon { None, Error, Warning, Question, Information };
enum class MsgButtons { Ok, YesNo, YesNoCancel };
enum class MsgResult { Ok, Yes, No, Cancel };

struct FileDialogRequest {
    bool save = false;
    QString title;
    QString initial_folder;
    QString file_name;    // default file name
    QString default_ext;  // without dot, e.g. "qo-kest"
    QString filter;       // "Description (*.ext)|*.ext" style or Qt style "Desc (*.ext)"
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Shows a modal message box; `title` empty means the program's name.
    virtual MsgResult message_box(const QString& text, const QString& title, MsgIcon icon,
                                  MsgButtons buttons) = 0;
    // Returns the chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> file_dialog(const FileDialogRequest& request) = 0;
};

// The platform's standard dialogs.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void set_parent(QWidget* parent) { m_parent = parent; }
    MsgResult message_box(const QString& text, const QString& title, MsgIcon icon,
                          MsgButtons buttons) override;
    std::optional<QString> file_dialog(const FileDialogRequest& request) override;

private:
    QWidget* m_parent = nullptr;
};

// A stand-in for tests: records every box and dialog and answers from queues (defaults: the first
// button — Ok/Yes — and a cancelled file dialog when the queues are empty).
class ScriptedDialogs : public Dialogs {
public:
    struct Message {
        QString text;
        QString title;
        MsgIcon icon;
        MsgButtons buttons;
    };
    QList<Message> messages;
    QList<FileDialogRequest> file_requests;
    QList<MsgResult> answers;                        // consumed front first
    QList<std::optional<QString>> file_answers;      // consumed front first
    std::function<void(const Message&)> on_message;  // runs while the "box" is up

    MsgResult message_box(const QString& text, const QString& title, MsgIcon icon,
                          MsgButtons buttons) override;
    std::optional<QString> file_dialog(const FileDialogRequest& request) override;
};
