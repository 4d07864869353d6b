/*
 * Opens message boxes, file dialogs and the write preview without blocking, and passes each answer
 * to a callback. The three open functions build their dialog and hand it to show(), which lists it
 * in m_open under a new id and connects its finished signal. That list decides who hears of the
 * end: a dialog still listed is answered, one taken out beforehand by close() ends silently.
 */
#include "app/widget_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/config_write_preview.h"
#include "common/program_version.h"

namespace {

// Turns "Text (*.a)|*.a|Other|*.b" into Qt's ";;"-separated form; Qt-style filters pass through.
QString qt_filter(const QString& filter) {
    if (!filter.contains(QLatin1Char('|'))) return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs of description and patterns, and a last part without a partner is
    // dropped. "Text|*.a;*.b|Other (*.c)|*.c" becomes "Text (*.a *.b);;Other (*.c)"; a description
    // that has a parenthesis already is kept as it is.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        if (!description.contains(QLatin1Char('('))) description += QStringLiteral(" (%1)").arg(patterns);
        out << description;
    }
    return out.join(QStringLiteral(";;"));
}

QMessageBox::Icon box_icon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::Error:
            return QMessageBox::Critical;
        case MsgIcon::Warning:
            return QMessageBox::Warning;
        case MsgIcon::Question:
            return QMessageBox::Question;
        case MsgIcon::Information:
            return QMessageBox::Information;
        case MsgIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

void set_buttons(QMessageBox& box, MsgButtons buttons) {
    switch (buttons) {
        case MsgButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MsgButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MsgButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MsgButtons::YesNoDefaultNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::No);
            // Esc and the box's close button now answer No, just as Enter does on a freshly opened
            // box.
            box.setEscapeButton(QMessageBox::No);
            break;
    }
}

MsgResult box_result(const QMessageBox& box, MsgButtons buttons) {
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Cancel:
            return MsgResult::Cancel;
        default:
            // The Ok button lands here, and so does a box that finished without a clicked button.
            // The latter counts as Cancel even for the Yes/No kinds, so their callers must be
            // ready for it.
            return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Cancel;
    }
}

}  // namespace

QtDialogs::~QtDialogs() {
    // The finished handlers use this object and m_open, so open dialogs must end while both still
    // exist.
    close_all();
}

QtDialogs::Id QtDialogs::show(QDialog* dialog, std::function<void()> answer) {
    // m_next starts at 0, so the first id is 1.
    const Id id = ++m_next;
    m_open.insert(id, dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [this, id, answer = std::move(answer)] {
        // A dialog closed by close() is no longer listed: nobody hears of it.
        if (m_open.remove(id) == 0) return;
        // The entry is already gone when the answer runs, so open_count() no longer includes this
        // dialog and the callback may open the next one.
        if (answer) answer();
    });
    dialog->open();
    return id;
}

void QtDialogs::close(Id id) {
    // Taking the entry out before reject() is what keeps the callback silent; the other way round,
    // the rejection would be reported as an answer. An unknown or finished id gives a null pointer
    // and does nothing.
    const QPointer<QDialog> dialog = m_open.take(id);
    if (dialog) dialog->reject();
}

void QtDialogs::close_all() {
    // Works on a copy of the ids, because each close() removes an entry from m_open.
    const QList<Id> ids = m_open.keys();
    for (const Id id : ids) close(id);
}

QtDialogs::Id QtDialogs::open_message_box(const QString& text, const QString& title, MsgIcon icon,
                                          MsgButtons buttons, std::function<void(MsgResult)> done) {
    auto* box = new QMessageBox(m_parent);
    box->setWindowTitle(title.isEmpty() ? QString::fromLatin1(kProgramName) : title);
    // The pairs must be replaced first, otherwise "\r\n" would turn into two line feeds. The
    // single CRs of manual_error_message become line feeds in the second step.
    box->setText(QString(text)
                     .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
                     .replace(QLatin1Char('\r'), QLatin1Char('\n')));
    box->setIcon(box_icon(icon));
    set_buttons(*box, buttons);
    return show(box, [box, buttons, done = std::move(done)] {
        if (done) done(box_result(*box, buttons));
    });
}

QtDialogs::Id QtDialogs::open_file_dialog(const FileDialogRequest& request,
                                          std::function<void(std::optional<QString>)> done) {
    auto* dialog =
        new QFileDialog(m_parent, request.title, request.initial_folder, qt_filter(request.filter));
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.default_ext.isEmpty()) dialog->setDefaultSuffix(request.default_ext);
    if (!request.file_name.isEmpty()) dialog->selectFile(request.file_name);
    return show(dialog, [dialog, done = std::move(done)] {
        if (!done) return;
        // No value tells the caller that the dialog was cancelled; the result is checked first
        // because a file may be selected even then.
        if (dialog->result() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return done(std::nullopt);
        done(dialog->selectedFiles().constFirst());
    });
}

QtDialogs::Id QtDialogs::open_write_preview(const WritePreviewRequest& request,
                                            std::function<void(WritePreviewAnswer)> done) {
    auto* dialog = new ConfigWritePreview(request, m_parent);
    return show(dialog, [dialog, done = std::move(done)] {
        // The answer is fetched however the preview finished, so answer() must also hold for a
        // rejected dialog.
        if (done) done(dialog->answer());
    });
}
