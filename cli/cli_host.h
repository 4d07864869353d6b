#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

#include "common/dialogs.h"
#include "common/procedure_host.h"

// The procedure host of the command line: nobody to ask. Questions are answered "No" (the version
// mismatch therefore ends the command), boxes are remembered for the exit message, a file dialog
// gets the file given on the command line. Status texts go to stderr with --verbose only.
class CliHost : public UiHost, public Dialogs {
public:
    struct Box {
        QString text;
        MsgIcon icon = MsgIcon::None;
        MsgButtons buttons = MsgButtons::Ok;
    };

    bool verbose = false;
    QTextStream* err = nullptr;          // where status texts go with `verbose`
    std::optional<QString> file_answer;  // the answer to the next file dialog
    QList<Box> boxes;
    bool version_question = false;  // the version-mismatch question was asked (and answered "No")

    QString text(int) const override { return {}; }
    void set_status(const QString& text) override;
    QString status() const override { return m_status; }
    void set_controls_locked(bool) override {}
    void set_busy_pointer(bool) override {}
    Dialogs& dialogs() override { return *this; }

    MsgResult message_box(const QString& text, const QString& title, MsgIcon icon,
                          MsgButtons buttons) override;
    std::optional<QString> file_dialog(const FileDialogRequest& request) override;

private:
    QString m_status;
};
