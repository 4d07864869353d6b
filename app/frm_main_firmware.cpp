#include "app/frm_main_firmware.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// Positions inside the firmware frame (297 x 177).
const QRect kButtonRect(64, 24, 161, 33);
const QRect kLogRect(8, 72, 257, 89);
const QRect kBarRect(271, 72, 18, 89);
}  // namespace

void FirmwareButton::mousePressEvent(QMouseEvent* event) {
    int button = 0;
    switch (event->button()) {
        case Qt::LeftButton:
            button = 1;
            break;
        case Qt::RightButton:
            button = 2;
            break;
        case Qt::MiddleButton:
            button = 4;
            break;
        default:
            break;
    }
    if (button == 1 || button == 2) {
        // The update runs inside this press with the button locked; the button never goes down,
        // so it cannot stay down when its release arrives while it is disabled.
        event->accept();
        if (on_press) on_press(button);
        return;
    }
    QPushButton::mousePressEvent(event);
    if (on_press) on_press(button);
}

void frm_main::setup_firmware_page() {
    FirmwareState& page = *firmware;

    auto* button = new FirmwareButton(QStringLiteral("Firmwareupdate starten"), fra_firmwareupdate);
    button->setObjectName(QStringLiteral("cmd_firmwareupdate"));
    button->setGeometry(kButtonRect);
    button->on_press = [this](int pressed) { firmware_update(pressed); };
    cmd_firmwareupdate = button;

    // The log label scrolls inside its place, following its newest line (the German stages need
    // more lines than the place shows).
    auto* log_area = new QScrollArea(fra_firmwareupdate);
    log_area->setObjectName(QStringLiteral("lab_firmware_area"));
    log_area->setGeometry(kLogRect);
    log_area->setFrameShape(QFrame::NoFrame);
    log_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_area->setWidgetResizable(true);
    page.lab_firmware = new QLabel;
    page.lab_firmware->setObjectName(QStringLiteral("lab_firmware"));
    page.lab_firmware->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    page.lab_firmware->setTextFormat(Qt::PlainText);  // the banner is shown as it came
    page.lab_firmware->setWordWrap(true);
    log_area->setWidget(page.lab_firmware);
    log_area->viewport()->setAutoFillBackground(false);
    page.lab_firmware->setAutoFillBackground(false);
    QScrollBar* log_scroll = log_area->verticalScrollBar();
    QObject::connect(log_scroll, &QScrollBar::rangeChanged, log_scroll,
                     [log_scroll](int, int maximum) { log_scroll->setValue(maximum); });

    page.prg_firmware = new QProgressBar(fra_firmwareupdate);
    page.prg_firmware->setObjectName(QStringLiteral("prg_firmware"));
    page.prg_firmware->setGeometry(kBarRect);
    page.prg_firmware->setOrientation(Qt::Vertical);
    page.prg_firmware->setTextVisible(false);
    page.prg_firmware->setRange(0, 1);
    page.prg_firmware->setValue(0);

}

void frm_main::load_language_firmware() {
    if (cmd_firmwareupdate) cmd_firmwareupdate->setText(text(32));
}

void frm_main::firmware_update(int button) {
    if (button != 1 && button != 2) return;
    start_exchange(Exchange::Firmware, [this, button](ModuleLink::Context& context) {
        run_firmware_update(context, button, link.allow_placeholder.load());
    });
}

void frm_main::run_firmware_update(ModuleLink::Context& context, int button, bool allow_placeholder) {
    // Made on the link thread; its signals reach the page queued, in order with the status texts.
    FirmwareTransfer transfer(context.link);
    transfer.allow_placeholder = allow_placeholder;
    transfer.rs232_port_open = [&context] { context.connection.rs232_port_open(); };
    FirmwareState& page = *firmware;
    QObject::connect(&transfer, &FirmwareTransfer::logChanged, page.lab_firmware, &QLabel::setText);
    QObject::connect(&transfer, &FirmwareTransfer::progressChanged, page.prg_firmware,
                     [bar = page.prg_firmware](qint64 sent, qint64 total) {
                         bar->setRange(0, int(qMax<qint64>(total, 1)));
                         bar->setValue(int(qMin(sent, total)));
                     });
    const FirmwareTransfer::Outcome outcome = transfer.firmware_update(button);
    link.to_window([this, outcome, blocks = transfer.blocks_sent(), log = transfer.log()] {
        firmware->last_outcome = outcome;
        firmware->last_blocks_sent = blocks;
        firmware->last_log = log;
    });
}
