#pragma once

#include <QDialog>
#include <QHash>
#include <QPointer>

#include "common/dialogs.h"

class QWidget;

// The platform's standard dialogs (QMessageBox, QFileDialog) and the write preview, window-modal on
// the given parent. Each opens and returns; its answer comes from the dialog's finished signal.
class QtDialogs : public WindowDialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    ~QtDialogs() override;
    QtDialogs(const QtDialogs&) = delete;
    QtDialogs& operator=(const QtDialogs&) = delete;

    Id open_message_box(const QString& text, const QString& title, MsgIcon icon, MsgButtons buttons,
                        std::function<void(MsgResult)> done = {}) override;
    Id open_file_dialog(const FileDialogRequest& request,
                        std::function<void(std::optional<QString>)> done) override;
    Id open_write_preview(const WritePreviewRequest& request,
                          std::function<void(WritePreviewAnswer)> done) override;
    void close(Id id) override;
    // Shuts every dialog that is still open, none of them answered (the window is closing).
    void close_all();
    // The dialog opened under `id` while it is open, else nullptr.
    QDialog* dialog(Id id) const { return m_open.value(id).data(); }
    int open_count() const { return int(m_open.size()); }

private:
    // Shows `dialog` window-modal; `answer` runs once when it finishes, unless it was closed.
    Id show(QDialog* dialog, std::function<void()> answer);

    QWidget* m_parent = nullptr;
    Id m_next = 0;
    QHash<Id, QPointer<QDialog>> m_open;
};
