/*
 * Supplies the two window-side parts of a checked configuration write: its options and its preview
 * dialog. The options are gathered from the settings before the exchange starts and carry
 * callbacks for the backup and for storing "Don't ask again". The dialog only displays the request
 * it is given; answer() turns its result and the check box into the user's decision, so it is
 * meant to be read after the dialog has closed.
 */
#include "app/config_write_preview.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "common/program_version.h"
#include "link/module_link.h"
#include "platform/ini_file.h"
#include "project/config_backup.h"

namespace {
const QString kSection = QStringLiteral("CONFIG");
const QString kChecked = QStringLiteral("CHECKED_WRITE");
const QString kConfirm = QStringLiteral("CONFIRM_WRITE");

// A key that is missing or holds anything but 0 keeps the safe default (on).
bool switched_on(const QStringList& paths, const QString& key) {
    // Blanks around the value are ignored: " 0 " switches off, while "00", "false" or an empty
    // value leave the option on.
    return ini_read_first(paths, kSection, key).trimmed() != QLatin1String("0");
}
}  // namespace

ConfigWritePreview::ConfigWritePreview(const WritePreviewRequest& request, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frm_config_write_preview"));
    setWindowTitle(tr("Write the configuration"));
    auto* layout = new QVBoxLayout(this);
    lab_heading =
        new QLabel(request.module.isEmpty()
                       ? tr("Writing changes these settings of the module (module → page):")
                       : tr("Writing changes these settings of %1 (module → page):").arg(request.module),
                   this);
    lab_heading->setWordWrap(true);
    layout->addWidget(lab_heading);
    lst_changes = new QListWidget(this);
    lst_changes->addItems(request.lines);
    lst_changes->setSelectionMode(QAbstractItemView::NoSelection);
    lst_changes->setFocusPolicy(Qt::NoFocus);
    // As tall as its lines (the page has 15 settings, so at most 15), no empty rows below them.
    const int rows = std::clamp(int(request.lines.size()), 1, 15);
    // An empty list has no row 0 to measure, so the font height stands in for it.
    const int row_height =
        request.lines.isEmpty() ? lst_changes->fontMetrics().height() : lst_changes->sizeHintForRow(0);
    // Each row is taken to be as tall as the first. Three lines of 18 pixels with a frame of 1
    // give 3 * 18 + 2 + 4 = 60.
    lst_changes->setFixedHeight(rows * row_height + 2 * lst_changes->frameWidth() + 4);
    lst_changes->setMinimumWidth(lst_changes->sizeHintForColumn(0) + 2 * lst_changes->frameWidth() + 24);
    layout->addWidget(lst_changes);
    lab_backup = new QLabel(
        tr("The module's configuration before this write is kept in:\n%1").arg(request.backup), this);
    // Lets the user select the backup's path with the mouse and copy it.
    lab_backup->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lab_backup);
    chk_dont_ask = new QCheckBox(tr("Don't ask again"), this);
    layout->addWidget(chk_dont_ask);
    auto* buttons = new QDialogButtonBox(this);
    cmd_write = buttons->addButton(tr("&Write"), QDialogButtonBox::AcceptRole);
    cmd_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    // Enter therefore writes, while Escape rejects the dialog like Cancel.
    cmd_write->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

WritePreviewAnswer ConfigWritePreview::answer() const {
    // A dialog that has not been accepted yet has the result Rejected, so an early call reads as
    // "do not write".
    const bool write = result() == QDialog::Accepted;
    // "Don't ask again" means "write without asking": with Cancel it stores nothing.
    return {write, write && chk_dont_ask->isChecked()};
}

CheckedWriteOptions checked_write_options(ModuleLink& link, const QStringList& read_paths,
                                          const QString& write_path) {
    CheckedWriteOptions options;
    options.checked = switched_on(read_paths, kChecked);
    options.confirm = switched_on(read_paths, kConfirm);
    // Looked up once here and captured by value, so the backup callback does not depend on this
    // function's locals.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    options.backup = [data](const QString& module, const QString& port, const QByteArray& bytes,
                            QString* error) {
        return config_backup_write(data, module, port, bytes, version_caption(ProgramVersion{}), error);
    };
    // Holds the link by reference, so the link must outlive the options and their copies; the path
    // is copied.
    options.dont_ask_again = [&link, write_path] {
        link.to_window([write_path] { ini_write(write_path, kSection, kConfirm, QStringLiteral("0")); });
    };
    return options;
}
