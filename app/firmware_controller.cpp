#include "app/firmware_controller.h"

#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>

#include "app/exchange_gate.h"
#include "app/window_shell.h"
#include "common/procedure_host.h"
#include "firmware/firmware_image.h"
#include "link/module_connection.h"

namespace {
// Positions inside the firmware frame (297 wide; taller than the log alone needs, so the log shows
// a whole update's lines and the bar and the notice sit under it).
const QRect kButtonRect(64, 24, 161, 33);
const QRect kLogRect(8, 72, 281, 104);
const QRect kBarRect(8, 182, 281, 18);
const QRect kNoticeRect(8, 204, 281, 17);
const QRect kImageRect(8, 224, 281, 40);
const QString kBarSucceeded = QStringLiteral("QProgressBar::chunk { background: #2e9e2e; }");
const QString kBarFailed = QStringLiteral("QProgressBar::chunk { background: #d03030; }");

QString data_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}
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
        if (m_on_press) m_on_press(button);
        return;
    }
    QPushButton::mousePressEvent(event);
    if (m_on_press) m_on_press(button);
}

FirmwareController::FirmwareController(QGroupBox& fra_firmwareupdate, QAction& mnu_firmware_datei,
                                       ModuleLink& link, ExchangeGate& gate, UiHost& host, WindowShell& shell)
    : m_menu_entry(mnu_firmware_datei), m_link(link), m_gate(gate), m_host(host), m_shell(shell) {
    m_button = new FirmwareButton(QStringLiteral("Firmwareupdate starten"), &fra_firmwareupdate,
                                  [this](int pressed) { firmware_update(pressed); });
    m_button->setObjectName(QStringLiteral("cmd_firmwareupdate"));
    m_button->setGeometry(kButtonRect);

    // The log label scrolls inside its place, following its newest line (the German stages need
    // more lines than the place shows).
    auto* log_area = new QScrollArea(&fra_firmwareupdate);
    log_area->setObjectName(QStringLiteral("lab_firmware_area"));
    log_area->setGeometry(kLogRect);
    log_area->setFrameShape(QFrame::NoFrame);
    log_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_area->setWidgetResizable(true);
    m_lab_firmware = new QLabel;
    m_lab_firmware->setObjectName(QStringLiteral("lab_firmware"));
    m_lab_firmware->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lab_firmware->setTextFormat(Qt::PlainText);  // the banner is shown as it came
    m_lab_firmware->setWordWrap(true);
    log_area->setWidget(m_lab_firmware);
    log_area->viewport()->setAutoFillBackground(false);
    m_lab_firmware->setAutoFillBackground(false);
    QScrollBar* log_scroll = log_area->verticalScrollBar();
    QObject::connect(log_scroll, &QScrollBar::rangeChanged, log_scroll,
                     [log_scroll](int, int maximum) { log_scroll->setValue(maximum); });

    m_bar_firmware = new QProgressBar(&fra_firmwareupdate);
    m_bar_firmware->setObjectName(QStringLiteral("bar_firmware"));
    m_bar_firmware->setGeometry(kBarRect);
    m_bar_firmware->setOrientation(Qt::Horizontal);
    m_bar_firmware->setFormat(QStringLiteral("%v / %m"));
    m_bar_firmware->setAlignment(Qt::AlignCenter);
    m_bar_firmware->setRange(0, 1);
    m_bar_firmware->setValue(0);
    // No count before an update has one ("0 / 1" would name a block that does not exist).
    m_bar_firmware->setTextVisible(false);

    m_lab_firmware_hinweis = new QLabel(&fra_firmwareupdate);
    m_lab_firmware_hinweis->setObjectName(QStringLiteral("lab_firmware_hinweis"));
    m_lab_firmware_hinweis->setGeometry(kNoticeRect);
    QFont bold = m_lab_firmware_hinweis->font();
    bold.setBold(true);
    m_lab_firmware_hinweis->setFont(bold);
    m_lab_firmware_hinweis->hide();

    // What an update sends, and what the module runs when it is known.
    m_lab_firmware_image = new QLabel(&fra_firmwareupdate);
    m_lab_firmware_image->setObjectName(QStringLiteral("lab_firmware_image"));
    m_lab_firmware_image->setGeometry(kImageRect);
    m_lab_firmware_image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lab_firmware_image->setTextFormat(Qt::PlainText);
    m_lab_firmware_image->setWordWrap(true);

    connect(&m_menu_entry, &QAction::triggered, this, [this] {
        if (m_link.busy()) return;
        m_shell.set_active_page(2);
        firmware_update(2);
    });
    // A module that an update left in its bootloader answers no identification: "no module answered"
    // for its device says how to bring it back. The connection step looks at the note the updates
    // leave in this folder (told once, on the link thread that owns the connection).
    m_link.post(
        [&link = m_link, folder = data_folder()] { link.connection().unfinished_update_folder = folder; });
    // An update accepted in the connection step runs inside the exchange that asked, on the link
    // thread; the window shows the firmware page.
    m_link.on_version_update = [this](ModuleLink::Context& context) {
        if (m_link.exchange() == Exchange::Firmware) return;  // an update does not start another one
        m_link.set_exchange(Exchange::Firmware);
        m_link.set_active_page(2);
        m_link.to_window([this] { m_shell.set_active_page(2); });
        run_firmware_update(context, 1, m_link.allow_placeholder.load());
    };
}

void FirmwareController::load_language() {
    m_button->setText(m_host.text(32));
    // The right press is the way to an image file: the tooltip and the Data-cable menu say so.
    m_button->setToolTip(firmware_from_file_text().remove(QLatin1Char('&')));
    m_menu_entry.setText(firmware_from_file_text());
    m_lab_firmware_hinweis->setText(tr("Do not disconnect the module until it ends."));
    // A log the program wrote itself follows the language at once (the module's stages keep the
    // language files' texts they were written in).
    if (m_last_outcome == FirmwareTransfer::Outcome::PlaceholderRefused && !m_lab_firmware->text().isEmpty())
        m_lab_firmware->setText(ModuleConnection::no_firmware_text());
    show_image();
}

void FirmwareController::show_image() {
    QString image = m_image_source;
    if (image.isEmpty() || image == QLatin1String("built-in"))
        image = tr("built-in for Qo-Ta-Kest / Qo-Ri-Kest");
    else
        image = QFileInfo(image).fileName();
    QString version = m_image_version;
    if (m_image_source.isEmpty())
        version = FirmwareImage::built_in(FirmwareImage::kInfraredResource).version_text();
    QString text = version.isEmpty() ? tr("Image: %1").arg(image) : tr("Image: %1, %2").arg(image, version);
    if (!m_module_version.isEmpty()) text += QLatin1Char('\n') + tr("Module: %1").arg(m_module_version);
    m_lab_firmware_image->setText(text);
}

void FirmwareController::set_controls_locked(bool locked) {
    m_button->setEnabled(!locked);
}

void FirmwareController::clear_log() {
    m_lab_firmware->clear();
}

QString FirmwareController::firmware_from_file_text() {
    return tr("Firmware update from &file…");
}

void FirmwareController::firmware_update(int button) {
    if (button != 1 && button != 2) return;
    // The gate reads [FIRMWARE] ALLOW_PLACEHOLDER into the link before the exchange starts.
    m_gate.start(Exchange::Firmware, [this, button](ModuleLink::Context& context) {
        run_firmware_update(context, button, m_link.allow_placeholder.load());
    });
}

void FirmwareController::run_firmware_update(ModuleLink::Context& context, int button,
                                             bool allow_placeholder) {
    // Made on the link thread; its signals reach the page queued, in order with the status texts.
    // The connection step's identification comes back as what it found, not through the link's
    // last reply.
    ModuleConnection& connection = context.connection;
    FirmwareTransfer transfer(context.link, [&connection] {
        connection.identified = IdentifyReply{};
        connection.rs232_port_open();
        return connection.identified;
    });
    transfer.allow_placeholder = allow_placeholder;
    transfer.verify = m_link.verify_firmware.load();
    transfer.reply_limit_ms = connection.reply_limit_ms.load();
    transfer.data_folder = data_folder();
    QObject::connect(&transfer, &FirmwareTransfer::moduleIdentified, this,
                     &FirmwareController::set_module_version);
    QObject::connect(&transfer, &FirmwareTransfer::logChanged, m_lab_firmware, &QLabel::setText);
    QObject::connect(&transfer, &FirmwareTransfer::progressChanged, m_bar_firmware,
                     [bar = m_bar_firmware](qint64 sent, qint64 total) {
                         // An update starts with no count and the bar's plain colour.
                         if (total == 0) bar->setStyleSheet(QString());
                         // No count until the update has one ("0 / 1" would name a block that does
                         // not exist).
                         bar->setRange(0, int(qMax<qint64>(total, 1)));
                         bar->setValue(int(qMin(sent, total)));
                         bar->setTextVisible(total > 0);
                     });
    QObject::connect(&transfer, &FirmwareTransfer::imageChosen, this,
                     [this](const QString& source, const QString& version) {
                         m_image_source = source;
                         m_image_version = version;
                         show_image();
                     });
    // From the bootloader request until the check has ended the module must stay connected (not
    // while the file dialog is open).
    QObject::connect(&transfer, &FirmwareTransfer::bootloaderRequested, m_lab_firmware_hinweis,
                     &QWidget::show);
    QObject::connect(&transfer, &FirmwareTransfer::finished, this, &FirmwareController::update_finished);
    transfer.firmware_update(button);
}

void FirmwareController::update_finished(FirmwareTransfer::Outcome outcome, const IdentifyReply& reported) {
    if (reported.found) set_module_version(reported.version);
    m_last_outcome = outcome;
    m_lab_firmware_hinweis->hide();
    switch (outcome) {
        case FirmwareTransfer::Outcome::Ignored:
        case FirmwareTransfer::Outcome::NoFile:
        case FirmwareTransfer::Outcome::Cancelled:
        case FirmwareTransfer::Outcome::ImageRefused:
        case FirmwareTransfer::Outcome::PlaceholderRefused:
            break;
        case FirmwareTransfer::Outcome::Succeeded:
            m_bar_firmware->setStyleSheet(kBarSucceeded);
            break;
        default:
            m_bar_firmware->setStyleSheet(kBarFailed);
            break;
    }
}
