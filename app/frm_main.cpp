#include "app/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegion>
#include <QScreen>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>

#include "app/captions.h"
#include "app/config_controller.h"
#include "app/diagnostics_controller.h"
#include "app/firmware_controller.h"
#include "app/frm_main_layout.h"
#include "app/language_controller.h"
#include "app/port_list.h"
#include "app/project_controller.h"
#include "app/toolbar_icons.h"
#include "app/web_controller.h"
#include "platform/safe_file.h"
#include "project/settings_file.h"

using namespace frm_main_layout;

frm_main::frm_main(const QString& program_folder, ModuleLink::PortFactory make_port, QWidget* parent)
    : QMainWindow(parent),
      m_settings(program_folder),
      m_link(make_port ? std::move(make_port)
                       : ModuleLink::PortFactory([] { return std::make_unique<QtSerialPort>(); }),
             m_program_version.text()),
      m_qt_dialogs(this) {
    setWindowIcon(program_icon());
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client_area"));
    client->setFixedSize(kClientWidth, kClientHeight);
    QFont page_font(QStringLiteral("DejaVu Sans"));
    page_font.setStyleHint(QFont::SansSerif);
    page_font.setPixelSize(kPageFontPixels);
    client->setFont(page_font);
    setCentralWidget(client);

    create_menus();
    create_toolbar();
    create_frames();

    setup_link();
    m_language = std::make_unique<LanguageController>(*mnu_sprache, m_state, program_folder);
    connect(m_language.get(), &LanguageController::textsLoaded, this, [this](bool read) {
        if (read) apply_texts();
        refresh_tab_strips();
        // The status line's text follows the language at once, not at its next change.
        if (m_status_render) lab_status->setText(m_status_render(*this));
    });
    m_config =
        std::make_unique<ConfigController>(*pic_konfiguration, m_link, m_gate, *this, m_settings,
                                           m_program_version, [this](std::function<void(bool)> then) {
                                               m_project->config_read_may_replace_edits(std::move(then));
                                           });
    m_project = std::make_unique<ProjectController>(
        *this, *this, m_state, *m_config, *m_language, m_link, m_settings, m_program_version,
        ProjectController::MenuEntries{mnu_recent, mnu_auto_update});
    m_diagnostics = std::make_unique<DiagnosticsController>(*fra_diagnose, *this, m_link, m_gate, *this,
                                                            *this, m_state, m_settings);
    m_firmware = std::make_unique<FirmwareController>(*fra_firmwareupdate, *mnu_firmware_datei, m_link,
                                                      m_gate, *this, *this);
    m_web = std::make_unique<WebController>(*this, *this, m_state, m_settings, m_program_version);

    // Fixed size: the client area keeps its size; no maximize button.
    setFixedSize(kClientWidth, menuBar()->sizeHint().height() + kClientHeight);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);

    // Page 0 is the active page until start-up switches pages: the other pages stay hidden from
    // the first paint, so nothing shows over a box that start-up may raise.
    fra_diagnose->hide();
    fra_firmwareupdate->hide();

    // The window sees its keys before the focused control: an application-wide filter, because
    // a filter on the window itself would see a focused child's keys only after the child.
    qApp->installEventFilter(this);
}

frm_main::~frm_main() {
    // The link outlives the window's dialogs: a question it still asks is answered by default.
    m_link.set_dialogs(nullptr);
    // A running exchange works with the controllers: it ends, and the link thread with it, before
    // they go.
    m_link.stop();
    qApp->removeEventFilter(this);
    if (m_busy_pointer) QApplication::restoreOverrideCursor();
}

void frm_main::start_up() {
    // 1. Version and caption.
    m_program_version = ProgramVersion{};
    show_caption(QString());

    // 2. Centred horizontally, 200/1440 inch above the vertical centre.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const int above = qRound(200.0 / 1440.0 * screen->logicalDotsPerInchY());
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2 - above);
    }

    // 3. Every text box empty (not the editors inside spin boxes and lists).
    for (QLineEdit* box : findChildren<QLineEdit*>()) {
        if (!qobject_cast<QComboBox*>(box->parentWidget()) &&
            !box->parentWidget()->inherits("QAbstractSpinBox"))
            box->clear();
    }
    for (QTextEdit* box : findChildren<QTextEdit*>()) box->clear();
    for (QPlainTextEdit* box : findChildren<QPlainTextEdit*>()) box->clear();

    // 4. Diagnostics frame without the test panel.
    fra_diagnose->resize(kDiagnoseWidth, kDiagnoseHeight);

    // 5. Tab strips.
    xts_main->move(kMainTabArea.topLeft());
    xts_konfig->move(kKonfigTabPos);
    apply_tab_strip_colours();

    // 6. to 8. Languages, settings, texts. The serial port finds its devices ([RS232] DEVICE_n)
    // in the same settings file.
    m_language->language_discover();
    m_link.post([link = &m_link, port = m_link.port(), path = settings_path(), files = settings_files()] {
        if (auto* serial = dynamic_cast<QtSerialPort*>(port)) {
            serial->set_settings_file(path);
            serial->set_settings_read_files(files);
        }
        link->connection().reply_limit_advice_file = path;
    });
    m_link.reply_limit_source = [this] { return m_settings.reply_limit_ms(); };
    m_project->settings_load();
    m_language->load_language();

    // 9.
    show();
    activateWindow();

    // 10. Port list; selecting the stored port runs the list's handler, which stores it back.
    // The settings file may hold a number the list does not have: that selects the search entry.
    cmb_port->fill();
    m_port_chosen = m_link.port_number() < kPortEntries ? m_link.port_number() : 0;
    cmb_port->setCurrentIndex(m_port_chosen);
    cmb_port_Click();

    // 11.
    m_firmware->clear_log();
    set_status(QString());
    m_diagnostics->clear_recording_line();

    // 12. and 13. The link thread opens the port only for an exchange: it is closed here.
    m_config->mark_unchanged();

    // 14. The last project, else a new one. A path that cannot be tested counts as missing.
    if (!m_state.project_path.isEmpty() && QFileInfo(m_state.project_path).isFile()) {
        m_project->project_load(m_state.project_path);
    } else {
        m_project->mnu_datei_neu_Click();
    }

    // 15.
    if (m_project->auto_update()) m_web->start_update_check(0);

    // 16. Setting the page that is already active does not run the switch by itself.
    set_active_page(0);
    page_switch();

    // 17.
    set_status(QString());
    m_config->mark_unchanged();
    // The start-up notes stay until another text replaces them, in the language chosen meanwhile.
    const QString language = m_state.language_name;
    const bool file_read = m_language->file_read();
    const bool placeholder = m_settings.placeholder_allowed();
    const QString settings_file = QDir::toNativeSeparators(settings_path());
    const ProjectController* project = m_project.get();
    if (!file_read || placeholder || !m_project->settings_unread_text().isEmpty()) {
        set_status_render([=](const UiHost&) {
            QStringList lines;
            if (!file_read) {
                lines << tr("No language file found (%1.lang, English.lang).").arg(language);
            } else if (placeholder) {
                // The safety rule is off: the user must see it, and where to switch it on again.
                lines << tr("Placeholder firmware may go to a module (for the demo only): [FIRMWARE] "
                            "ALLOW_PLACEHOLDER=1 in %1")
                             .arg(settings_file);
            }
            // A settings file that was there but not read: the user would otherwise wonder where
            // the port, the language and the recent projects went.
            if (!project->settings_unread_text().isEmpty()) lines << project->settings_unread_text();
            return lines.join(QLatin1Char('\n'));
        });
    }
}

void frm_main::set_status(const QString& text) {
    m_status_render = {};
    lab_status->setText(text);
}
void frm_main::set_status_render(StatusRender render) {
    lab_status->setText(render(*this));
    m_status_render = std::move(render);
}
QString frm_main::status() const {
    return lab_status->text();
}

void frm_main::show_status_now() {
    // Paints the status before a blocking file operation, without serving other events here.
    if (lab_status->isVisible()) lab_status->repaint();
}

void frm_main::set_controls_locked(bool locked) {
    m_controls_locked = locked;
    const bool enabled = !locked;
    for (QPushButton* button : {cmd_konfiguration_uebertragen, cmd_konfiguration_auslesen})
        button->setEnabled(enabled);
    if (m_firmware) m_firmware->set_controls_locked(locked);
    if (m_diagnostics) m_diagnostics->set_controls_locked(locked);
    for (QMenu* menu : {mnu_datei, mnu_datenkabel, mnu_sprache, mnu_hilfe}) {
        menu->setEnabled(enabled);
        menu->menuAction()->setEnabled(enabled);
    }
    xts_main->setEnabled(enabled);
    xts_konfig->setEnabled(enabled);
    // Every exchange ends unlocked: the port it used may have changed (a search found one, or a
    // port that could not be opened fell back to the search entry).
    if (enabled) port_list_sync();
}

void frm_main::port_list_sync() {
    if (cmb_port->count() != PortList::kEntries) return;
    const int port = m_link.port_number() < kPortEntries ? m_link.port_number() : 0;
    cmb_port->show_port(port, m_port_chosen == 0 && port > 0);
}

void frm_main::set_busy_pointer(bool busy) {
    if (busy == m_busy_pointer) return;
    m_busy_pointer = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

QAction* frm_main::toolbar_button(const QString& key) const {
    for (QAction* button : toolbar->actions()) {
        if (button->data().toString() == key) return button;
    }
    return nullptr;
}

void frm_main::toolbar_ButtonClick(QAction* button) {
    // The lock does not disable the toolbar itself; a disabled File menu means "locked".
    if (!button || !mnu_datei->isEnabled()) return;
    const QString key = button->data().toString();
    if (key == QLatin1String("New")) {
        m_project->mnu_datei_neu_Click();
    } else if (key == QLatin1String("Open")) {
        m_project->mnu_datei_oeffnen_Click();
    } else if (key == QLatin1String("Save")) {
        m_project->mnu_datei_speichern_Click();
    } else if (key == QLatin1String("Save_as")) {
        m_project->mnu_datei_speichern_unter_Click();
    } else if (key == QLatin1String("Datenkabel")) {
        m_config->cmd_konfiguration_uebertragen_Click();
    } else if (key == QLatin1String("PDF")) {
        m_web->open_manual(1);
    }
}

int frm_main::active_page() const {
    return xts_main->currentIndex();
}

void frm_main::set_active_page(int page) {
    xts_main->setCurrentIndex(page);
    m_link.set_active_page(active_page());
}

void frm_main::page_switch() {
    m_link.set_active_page(active_page());
    pic_konfiguration->hide();
    fra_diagnose->hide();
    fra_firmwareupdate->hide();
    xts_konfig->hide();
    m_xts_konfig_pane->hide();
    switch (active_page()) {
        case 0:
            m_xts_konfig_pane->show();
            xts_konfig->show();
            xts_konfig_switch(0);
            refresh_tab_strips();
            break;
        case 1:
            fra_diagnose->move(kPagePos);
            fra_diagnose->show();
            break;
        case 2:
            fra_firmwareupdate->move(kPagePos);
            fra_firmwareupdate->show();
            break;
        default:
            break;
    }
    // Leaving the diagnostics page stops running diagnostics.
    if (active_page() != 1 && m_diagnostics->diagnostics_running()) m_diagnostics->diagnose_start_stop();
}

void frm_main::refresh_tab_strips() {
    for (QTabBar* strip : {xts_main, xts_konfig}) {
        if (!strip->isVisible() || !strip->isEnabled()) continue;
        strip->setFocus();
        strip->update();
    }
}

void frm_main::closeEvent(QCloseEvent* event) {
    // A firmware update is never broken off: the module would be left in its bootloader. The close
    // is kept and done when the update has ended well.
    if (m_gate.firmware_update_running()) {
        set_status(ExchangeGate::close_after_update_text());
        m_close_pending = false;
        m_close_after_update = true;
        event->ignore();
        return;
    }
    // The question comes first; a running exchange goes on behind it. The close waits for the
    // answer and comes back here after Yes (saved) or No; Cancel keeps the window.
    if (!m_close_confirmed) {
        if (m_close_question_open) {
            event->ignore();  // the open question decides
            return;
        }
        if (m_config->changed()) {
            m_close_question_open = true;
            event->ignore();
            m_project->unsaved_changes_prompt([self = QPointer<frm_main>(this)](bool go_on) {
                if (!self) return;
                self->m_close_question_open = false;
                if (!go_on) return;
                self->m_close_confirmed = true;
                // An update accepted in the connection step may have begun while the question was open.
                if (self->m_gate.firmware_update_running()) {
                    self->set_status(ExchangeGate::close_after_update_text());
                    self->m_close_after_update = true;
                    return;
                }
                self->close();
            });
            return;
        }
        m_close_confirmed = true;
    }
    // Another exchange: it ends at its next wait (a write past its echo runs to its end), then
    // the close comes back here.
    if (m_link.busy()) {
        m_close_pending = true;
        m_link.cancel();
        event->ignore();
        return;
    }
    m_project->settings_save();
    m_web->close_about();
    m_web->abort_upload();
    m_qt_dialogs.close_all();  // a box of the window itself goes with it, unanswered
    event->accept();
}

void frm_main::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    // A dark grey outline around the client area. The tab strips draw themselves, so painting
    // does not refresh them (that would move the focus and process events inside a paint).
    // Values inside the client area repaint many times a second without reaching the outline.
    const QRect outline(centralWidget()->geometry().topLeft(), QSize(kClientWidth, kClientHeight));
    if (!QRegion(outline).subtracted(QRegion(outline.adjusted(1, 1, -1, -1))).intersects(event->region()))
        return;
    QPainter painter(this);
    painter.translate(outline.topLeft());
    painter.setPen(kOutline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, kClientWidth - 1, kClientHeight - 1);
}

bool frm_main::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
        return QMainWindow::eventFilter(watched, event);
    }
    // Only keys meant for this window: not for a dialog, a message box or an open menu.
    const auto* target = static_cast<QWidget*>(watched);
    if (target->window() != this) return false;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) return false;

    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_F10 && key != Qt::Key_F6 && key != Qt::Key_F12 && key != Qt::Key_Space &&
        key != Qt::Key_M) {
        return false;
    }
    // While a firmware update runs no key starts anything, opens a box or switches the page.
    if (m_gate.firmware_update_running()) return true;
    switch (key) {
        case Qt::Key_F10:
            m_web->upload_project();
            break;
        case Qt::Key_F6:
            // Another exchange owns the link: refused where it is, the page stays.
            if (m_link.busy() && !m_diagnostics->diagnostics_owns_link()) {
                set_status(ExchangeGate::exchange_running_text());
                break;
            }
            set_active_page(1);
            m_diagnostics->diagnose_start_stop();
            break;
        case Qt::Key_F12:
            m_diagnostics->start_test_program();
            break;
        case Qt::Key_Space:
            m_diagnostics->toggle_test_checkbox();
            break;
        case Qt::Key_M:
            m_diagnostics->motor_test_start();
            break;
        default:
            break;
    }
    return true;  // consumed: the focused control gets no key press
}

void frm_main::set_dialogs(WindowDialogs* dialogs) {
    m_dialogs = dialogs;
    m_link.set_dialogs(dialogs);
}

QString frm_main::text(int index) const {
    return m_language ? m_language->text(index) : QString();
}

void frm_main::show_caption(const QString& file_name) {
    const QString caption = version_caption(m_program_version);
    setWindowTitle(file_name.isEmpty() ? caption : caption + QStringLiteral(" - ") + file_name);
}

void frm_main::xts_konfig_switch(int tab) {
    pic_konfiguration->hide();
    fra_diagnose->hide();
    fra_firmwareupdate->hide();
    const int active = xts_konfig ? xts_konfig->currentIndex() : tab;
    if (active == 0) {
        pic_konfiguration->move(kKonfigPanel.topLeft());
        pic_konfiguration->show();
    }
}

void frm_main::setup_link() {
    connect(&m_link, &ModuleLink::statusChanged, this, [this](const QString& text) { set_status(text); });
    connect(&m_link, &ModuleLink::statusRendered, this,
            [this](const StatusRender& render) { set_status_render(render); });
    connect(&m_link, &ModuleLink::controlsLockChanged, this,
            [this](bool locked) { set_controls_locked(locked); });
    connect(&m_link, &ModuleLink::busyPointerChanged, this, [this](bool busy) { set_busy_pointer(busy); });
    connect(&m_link, &ModuleLink::exchangeFinished, this, [this](Exchange kind) { exchange_finished(kind); });
    m_link.set_dialogs(m_dialogs);
    m_link.set_text_source([this](int n) { return text(n); });
}

QString frm_main::link_log_caption() {
    return tr("Save link log…");
}

void frm_main::mnu_link_log_Click() {
    // Taken now: what happened up to the moment the user asked is what support needs.
    const QByteArray log = m_link.link_log().text();
    if (!m_dialogs) return;
    FileDialogRequest request;
    request.save = true;
    request.title = without_mnemonic(link_log_caption());
    request.initial_folder = m_state.project_folder.isEmpty() ? QDir::homePath() : m_state.project_folder;
    request.file_name = QStringLiteral("quillon-link-%1.log")
                            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    request.default_ext = QStringLiteral("log");
    request.filter = tr("Link logs (*.log)");
    m_dialogs->open_file_dialog(
        request, [self = QPointer<frm_main>(this), log](std::optional<QString> chosen) {
            if (!self || !chosen || chosen->isEmpty()) return;
            const FileWriteResult written = write_file_safely(*chosen, log);
            if (written.ok)
                self->set_status(tr("Link log saved in %1").arg(QDir::toNativeSeparators(*chosen)));
            else
                self->set_status(file_write_failure_text(*chosen, written));
        });
}

void frm_main::cmb_port_Click() {
    const int position = cmb_port ? cmb_port->currentIndex() : 0;
    m_link.set_port_number(quint8(qMax(0, position)));
    // A failed write keeps the old file; the pick still holds until the program ends.
    const QString path = settings_path();
    const FileWriteResult written = settings_write_port(path, m_link.port_number());
    if (!written.ok) set_status(file_write_failure_text(path, written));
}

void frm_main::exchange_finished(Exchange) {
    if (m_close_after_update) {
        m_close_after_update = false;
        // The check and the caller's end are included: the update has ended.
        if (m_firmware->last_outcome() == FirmwareTransfer::Outcome::Succeeded) {
            close();  // asks about unsaved changes as any close does
            return;
        }
        m_close_confirmed = false;
        set_status(ExchangeGate::close_dropped_text());
        return;
    }
    if (!m_close_pending) return;
    m_close_pending = false;
    close();
}
