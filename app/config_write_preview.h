#pragma once

#include <QDialog>
#include <QStringList>

#include "common/dialogs.h"
#include "config/checked_config_write.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class ModuleLink;

// The preview before a configuration write: what will change ("setting: module → page"), where
// the module's configuration was saved, Write / Cancel and "Don't ask again".
class ConfigWritePreview : public QDialog {
    Q_OBJECT
public:
    explicit ConfigWritePreview(const WritePreviewRequest& request, QWidget* parent = nullptr);
    WritePreviewAnswer answer() const;

    QLabel* lab_heading = nullptr;
    QListWidget* lst_changes = nullptr;
    QLabel* lab_backup = nullptr;
    QCheckBox* chk_dont_ask = nullptr;
    QPushButton* cmd_write = nullptr;
    QPushButton* cmd_cancel = nullptr;
};

// How the window's next configuration write runs, from the settings ([CONFIG] CHECKED_WRITE and
// CONFIRM_WRITE, read first from `read_paths`): the backup goes to the user's data folder, "Don't
// ask again" stores CONFIRM_WRITE=0 in `write_path` on the window's thread.
CheckedWriteOptions checked_write_options(ModuleLink& link, const QStringList& read_paths,
                                          const QString& write_path);
