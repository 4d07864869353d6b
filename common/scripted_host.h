#pragma once

#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

#include "common/dialogs.h"
#include "common/procedure_host.h"

// A stand-in for tests: records every box and dialog and answers from queues (defaults: the first
// button — Ok/Yes — and a cancelled file dialog when the queues are empty). Blocking calls record
// and answer at once. The window's calls record and return at once; the answer comes from the
// event loop (queued, in the order they opened), as a user answers a real dialog later: the hooks
// run then, and `done` gets the answer unless the dialog was closed first.
class ScriptedDialogs : public Dialogs, public WindowDialogs {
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
    QList<WritePreviewRequest> previews;
    QList<WritePreviewAnswer> preview_answers;                   // consumed front first; default Write
    std::function<void(const WritePreviewRequest&)> on_preview;  // runs while the preview is up

    MsgResult message_box(const QString& text, const QString& title, MsgIcon icon,
                          MsgButtons buttons) override;
    std::optional<QString> file_dialog(const FileDialogRequest& request) override;
    WritePreviewAnswer write_preview(const WritePreviewRequest& request) override;

    Id open_message_box(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons,
                        std::function<void(MsgResult)> done = {}) override;
    Id open_file_dialog(const FileDialogRequest& request,
                        std::function<void(std::optional<QString>)> done) override;
    Id open_write_preview(const WritePreviewRequest& request,
                          std::function<void(WritePreviewAnswer)> done) override;
    void close(Id id) override;
    // The window's dialogs that are open now (opened, not yet answered or closed): 0 once every
    // flow that waited for an answer has gone on.
    int open_count() const { return int(m_open.size()); }
    QList<Id> closed;  // ids shut by close() before they were answered

protected:
    // The user's answers, given while the box or dialog is up (after it was recorded).
    virtual MsgResult answer_box(const Message& box);
    virtual std::optional<QString> answer_file(const FileDialogRequest& request);
    virtual WritePreviewAnswer answer_preview(const WritePreviewRequest& request);

private:
    Id queue_answer(std::function<void()> answer);
    bool take_open(Id id);

    std::shared_ptr<int> m_alive = std::make_shared<int>(0);  // queued answers die with the stand-in
    Id m_next = 0;
    QList<Id> m_open;
};

// A UiHost for tests that run a subsystem without the main window: texts are "<N>" unless set,
// every status text is remembered, dialogs are scripted.
class TestHost : public UiHost {
public:
    QHash<int, QString> texts;
    QStringList status_history;
    QString status_text;
    bool locked = false;
    bool busy = false;
    int lock_count = 0;
    ScriptedDialogs scripted;

    QString text(int index) const override {
        return texts.contains(index) ? texts.value(index) : QStringLiteral("<%1>").arg(index);
    }
    void set_status(const QString& text) override {
        status_text = text;
        status_history << text;
    }
    QString status() const override { return status_text; }
    void set_controls_locked(bool l) override {
        locked = l;
        if (l) ++lock_count;
    }
    void set_busy_pointer(bool b) override { busy = b; }
    Dialogs& dialogs() override { return scripted; }
    WindowDialogs* window_dialogs() override { return &scripted; }
};
