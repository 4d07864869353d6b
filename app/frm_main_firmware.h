#pragma once

#include <QPushButton>
#include <functional>
#include <memory>

#include "app/frm_main.h"
#include "firmware/firmware_transfer.h"

class QLabel;
class QMouseEvent;
class QProgressBar;

// The update button reacts to the mouse press itself, with the button that was pressed:
// 1 = left, 2 = right, 4 = middle, 0 = any other.
class FirmwareButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    std::function<void(int button)> on_press;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

struct frm_main::FirmwareState {
    // The outcome of the last update, as the window heard it at its end.
    FirmwareTransfer::Outcome last_outcome = FirmwareTransfer::Outcome::Ignored;
    qint64 last_blocks_sent = 0;
    QString last_log;
    QLabel* lab_firmware = nullptr;          // the log of the last update
    QProgressBar* bar_firmware = nullptr;    // blocks sent of the blocks in the image, under the log
    QLabel* lab_firmware_hinweis = nullptr;  // "do not disconnect", while an update runs
};
