#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPushButton>
#include <functional>

#include "firmware/firmware_transfer.h"
#include "link/module_link.h"

class ExchangeGate;
class QAction;
class QGroupBox;
class QLabel;
class QMouseEvent;
class QProgressBar;
class SettingsPaths;
class UiHost;
class WindowShell;

// The update button reacts to the mouse press itself, with the button that was pressed:
// 1 = left, 2 = right, 4 = middle, 0 = any other.
class FirmwareButton : public QPushButton {
public:
    FirmwareButton(const QString& caption, QWidget* parent, std::function<void(int button)> on_press)
        : QPushButton(caption, parent), m_on_press(std::move(on_press)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void(int button)> m_on_press;
};

// The firmware page: the update from the built-in image or a file, its log and progress, and the
// update that the connection step offers when a module's version is older.
class FirmwareController : public QObject {
    Q_OBJECT
public:
    // The page fills `fra_firmwareupdate`; `mnu_firmware_datei` is the Data-cable menu's entry.
    FirmwareController(QGroupBox& fra_firmwareupdate, QAction& mnu_firmware_datei, ModuleLink& link,
                       ExchangeGate& gate, UiHost& host, WindowShell& shell);

    void load_language();
    void set_controls_locked(bool locked);
    // Empties the log of the last update (start-up).
    void clear_log();
    // button: 1 = left press (built-in image), 2 = right press (image from a file)
    void firmware_update(int button);
    bool firmware_update_running() const { return m_link.exchange() == Exchange::Firmware; }
    static QString firmware_from_file_text();

    // The outcome of the last update, as the window heard it at its end.
    FirmwareTransfer::Outcome last_outcome() const { return m_last_outcome; }

private:
    // The image line: what an update sends and the module's version when known.
    void show_image();
    void set_module_version(const QString& version) {
        m_module_version = version;
        show_image();
    }
    // The update itself, on the link thread; it reports to the page with queued signals only.
    void run_firmware_update(ModuleLink::Context& context, int button, bool allow_placeholder);
    // The end of an update, heard on the window's thread.
    void update_finished(FirmwareTransfer::Outcome outcome, const IdentifyReply& reported);

    QAction& m_menu_entry;
    ModuleLink& m_link;
    ExchangeGate& m_gate;
    UiHost& m_host;
    WindowShell& m_shell;
    FirmwareTransfer::Outcome m_last_outcome = FirmwareTransfer::Outcome::Ignored;
    FirmwareButton* m_button = nullptr;        // cmd_firmwareupdate
    QLabel* m_lab_firmware = nullptr;          // the log of the last update
    QProgressBar* m_bar_firmware = nullptr;    // blocks sent of the blocks in the image, under the log
    QLabel* m_lab_firmware_hinweis = nullptr;  // "do not disconnect", while an update runs
    QLabel* m_lab_firmware_image = nullptr;    // the image an update sends, and the module's version
    QString m_image_source;                    // "built-in" or the file's path (empty: none chosen yet)
    QString m_image_version;
    QString m_module_version;
};
