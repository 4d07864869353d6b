#include "app/frm_main_firmware.h"

#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

#include "platform/ini_file.h"

namespace {
// Positions inside the firmware frame (297 wide; taller than the log alone needs, so the log shows
// a whole update's lines and the bar and the notice sit under it).
const QRect kButtonRect(64, 24, 161, 33);
const QRect kLogRect(8, 72, 281, 104);
const QRect kBarRect(8, 182, 281, 18);
const QRect kNoticeRect(8, 204, 281, 17);
const QString kBarSucceeded = QStringLiteral("QProgressBar::chunk { background: #2e9e2e; }");
const QString kBarFailed = QStringLiteral("QProgressBar::chunk { background: #d03030; }");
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

    page.bar_firmware = new QProgressBar(fra_firmwareupdate);
    page.bar_firmware->setObjectName(QStringLiteral("bar_firmware"));
    page.bar_firmware->setGeometry(kBarRect);
    page.bar_firmware->setOrientation(Qt::Horizontal);
    page.bar_firmware->setFormat(QStringLiteral("%v / %m"));
    page.bar_firmware->setAlignment(Qt::AlignCenter);
    page.bar_firmware->setRange(0, 1);
    page.bar_firmware->setValue(0);
    // No count before an update has one ("0 / 1" would name a block that does not exist).
    page.bar_firmware->setTextVisible(false);

    page.lab_firmware_hinweis = new QLabel(fra_firmwareupdate);
    page.lab_firmware_hinweis->setObjectName(QStringLiteral("lab_firmware_hinweis"));
    page.lab_firmware_hinweis->setGeometry(kNoticeRect);
    QFont bold = page.lab_firmware_hinweis->font();
    bold.setBold(true);
    page.lab_firmware_hinweis->setFont(bold);
    page.lab_firmware_hinweis->hide();
}

void frm_main::load_language_firmware() {
    if (cmd_firmwareupdate) {
        cmd_firmwareupdate->setText(text(32));
        // The right press is the way to an image file: the tooltip and the Data-cable menu say so.
        cmd_firmwareupdate->setToolTip(firmware_from_file_text().remove(QLatin1Char('&')));
    }
    if (mnu_firmware_datei) mnu_firmware_datei->setText(firmware_from_file_text());
    if (firmware->lab_firmware_hinweis)
        firmware->lab_firmware_hinweis->setText(tr("Do not disconnect the module until it ends."));
}

QString frm_main::firmware_from_file_text() const {
    return tr("Firmware update from &file…");
}

bool frm_main::placeholder_allowed() const {
    return ini_read(settings_path(), QStringLiteral("FIRMWARE"), QStringLiteral("ALLOW_PLACEHOLDER"))
               .trimmed() == QLatin1String("1");
}

void frm_main::firmware_update(int button) {
    if (button != 1 && button != 2) return;
    const bool allow = placeholder_allowed();
    start_exchange(Exchange::Firmware, [this, button, allow](ModuleLink::Context& context) {
        run_firmware_update(context, button, allow);
    });
}

void frm_main::run_firmware_update(ModuleLink::Context& context, int button, bool allow_placeholder) {
    // Made on the link thread; its signals reach the page queued, in order with the status texts.
    FirmwareTransfer transfer(context.link);
    transfer.allow_placeholder = allow_placeholder;
    transfer.rs232_port_open = [&context] { context.connection.rs232_port_open(); };
    FirmwareState& page = *firmware;
    QObject::connect(&transfer, &FirmwareTransfer::logChanged, page.lab_firmware, &QLabel::setText);
    QObject::connect(&transfer, &FirmwareTransfer::progressChanged, page.bar_firmware,
                     [bar = page.bar_firmware](qint64 sent, qint64 total) {
                         bar->setRange(0, int(qMax<qint64>(total, 1)));
                         bar->setValue(int(qMin(sent, total)));
                         bar->setTextVisible(true);
                     });
    link.to_window([this] {
        firmware->bar_firmware->setStyleSheet(QString());
        firmware->lab_firmware_hinweis->show();
    });
    const FirmwareTransfer::Outcome outcome = transfer.firmware_update(button);
    link.to_window([this, outcome, blocks = transfer.blocks_sent(), log = transfer.log()] {
        FirmwareState& page = *firmware;
        page.last_outcome = outcome;
        page.last_blocks_sent = blocks;
        page.last_log = log;
        page.lab_firmware_hinweis->hide();
        switch (outcome) {
            case FirmwareTransfer::Outcome::Ignored:
            case FirmwareTransfer::Outcome::NoFile:
            case FirmwareTransfer::Outcome::Cancelled:
                break;
            case FirmwareTransfer::Outcome::Succeeded:
                page.bar_firmware->setStyleSheet(kBarSucceeded);
                break;
            default:
                page.bar_firmware->setStyleSheet(kBarFailed);
                break;
        }
    });
}
