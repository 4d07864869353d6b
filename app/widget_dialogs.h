#pragma once

#include "common/dialogs.h"

class QWidget;

// The platform's standard dialogs: QMessageBox and QFileDialog, modal on the given parent.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent = nullptr) : m_parent(parent) {}
    void set_parent(QWidget* parent) { m_parent = parent; }
    MsgResult message_box(const QString& text, const QString& title, MsgIcon icon,
                          MsgButtons buttons) override;
    std::optional<QString> file_dialog(const FileDialogRequest& request) override;
    WritePreviewAnswer write_preview(const WritePreviewRequest& request) override;

private:
    QWidget* m_parent = nullptr;
};
