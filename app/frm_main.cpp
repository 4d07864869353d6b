#include "app/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>

#include "app/frm_main_config.h"
#include "app/frm_main_diagnostics.h"
#include "app/frm_main_firmware.h"
#include "app/frm_main_language.h"
#include "app/frm_main_project.h"
#include "app/frm_main_web.h"
#include "app/port_list.h"
#include "app/toolbar_icons.h"

namespace {

// The client area below the menu bar; every position of the window is given in it.
constexpr int kClientWidth = 977;
constexpr int kClientHeight = 606;
constexpr int kToolbarHeight = 24;
constexpr QRect kMainTabArea{8, 30, 961, 485};
constexpr QPoint kKonfigTabPos{16, 54};  // (8, 24) inside the main tab strip
constexpr QRect kKonfigPanel{17, 75, 943, 431};
constexpr QPoint kPagePos{16, 54};
constexpr int kDiagnoseHeight = 449;
constexpr int kDiagnoseWidth = 760;
constexpr QSize kFirmwareSize{297, 233};  // the log, its bar and the notice under the button
constexpr QRect kStatusFrame{8, 520, 345, 81};
constexpr QRect kDatenkabelFrame{360, 520, 356, 81};
constexpr int kMainTabHeight = 22;
constexpr int kKonfigTabHeight = 20;
constexpr QColor kActiveTabText{0, 0, 240};
constexpr QColor kHoverTab{251, 253, 251};
constexpr QColor kOutline{64, 64, 64};
constexpr int kPortEntries = 33;  // entry 0 "search", then ports 1 to 32
// The pages' captions are laid out in pixels: one font, sized in pixels, so that they fit the same
// way on every desktop and in the tests.
constexpr int kPageFontPixels = 11;

// The toolbar's items in order: key, German tooltip.
struct ToolbarItem {
    const char* key;
    const char* tooltip;
};
constexpr ToolbarItem kToolbarItems[] = {
    {"Separator_1", "Projekt"},
    {"New", "Neues Projekt"},
    {"Open", "Projekt öffnen"},
    {"Save", "Projekt speichern"},
    {"Save_as", "Projekt speichern unter"},
    {"Separator_2", ""},
    {"Datenkabel", "Projektdaten mit Datenkabel übertragen"},
    {"Separator_3", ""},
    {"PDF", "Bedienungsanleitung"},
};

QFrame* tab_pane(QWidget* parent, const QRect& area) {
    auto* pane = new QFrame(parent);
    pane->setObjectName(QStringLiteral("tab_pane"));
    pane->setGeometry(area);
    pane->setStyleSheet(QStringLiteral("QFrame#tab_pane { border: 1px solid #8c8c8c; }"));
    return pane;
}

QTabBar* tab_strip(QWidget* parent, const QPoint& pos, int width, int height, const QStringList& tabs) {
    auto* strip = new QTabBar(parent);
    strip->setExpanding(false);
    strip->setDrawBase(false);
    strip->setFocusPolicy(Qt::StrongFocus);
    for (const QString& tab : tabs) strip->addTab(tab);
    strip->setGeometry(pos.x(), pos.y(), width, height);
    return strip;
}

}  // namespace

frm_main::frm_main(const QString& program_folder, QWidget* parent)
    : QMainWindow(parent),
      m_program_folder(program_folder),
      m_qt_dialogs(this),
      language(std::make_unique<LanguageState>()),
      config(std::make_unique<ConfigState>()),
      project(std::make_unique<ProjectState>()),
      diagnostics(std::make_unique<DiagnosticsState>()),
      firmware(std::make_unique<FirmwareState>()),
      web(std::make_unique<WebState>()) {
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
    setup_config_page();
    setup_diagnostics_page();
    setup_firmware_page();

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
    qApp->removeEventFilter(this);
    if (m_busy_pointer) QApplication::restoreOverrideCursor();
}

void frm_main::create_menus() {
    const auto add = [this](QMenu* menu, const QString& caption, void (frm_main::*handler)()) {
        QAction* action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    mnu_datei = menuBar()->addMenu(QStringLiteral("&Datei"));
    mnu_datei_neu =
        add(mnu_datei, QStringLiteral("&Neues Projekt erstellen"), &frm_main::mnu_datei_neu_Click);
    mnu_datei_oeffnen = add(mnu_datei, QStringLiteral("Projekt ö&ffnen"), &frm_main::mnu_datei_oeffnen_Click);
    mnu_datei_speichern =
        add(mnu_datei, QStringLiteral("Projekt &speichern"), &frm_main::mnu_datei_speichern_Click);
    mnu_datei_speichern_unter = add(mnu_datei, QStringLiteral("Projekt speichern &unter"),
                                    &frm_main::mnu_datei_speichern_unter_Click);
    mnu_datei->addSeparator();
    mnu_auto_update = mnu_datei->addAction(QStringLiteral("Automatisch auf Updates prüfen"));
    mnu_auto_update->setCheckable(true);
    connect(mnu_auto_update, &QAction::triggered, this, [this](bool checked) {
        // Qt has already flipped the check mark; the handler sees it as before the click and
        // flips switch and mark together.
        mnu_auto_update->setChecked(!checked);
        mnu_auto_update_Click();
    });
    mnu_update_jetzt = mnu_datei->addAction(QStringLiteral("Jetzt manuell auf Updates prüfen"));
    connect(mnu_update_jetzt, &QAction::triggered, this, [this] { start_update_check(1); });
    mnu_datei->addSeparator();
    for (int i = 0; i < int(mnu_recent.size()); ++i) {
        mnu_recent[size_t(i)] = mnu_datei->addAction(QString::number(i + 1));
        mnu_recent[size_t(i)]->setVisible(false);
        connect(mnu_recent[size_t(i)], &QAction::triggered, this, [this, i] { mnu_recent_Click(i); });
    }
    mnu_datei->addSeparator();
    mnu_beenden = mnu_datei->addAction(QStringLiteral("&Beenden"));
    connect(mnu_beenden, &QAction::triggered, this, &QWidget::close);

    mnu_datenkabel = menuBar()->addMenu(QStringLiteral("Datenka&bel"));
    mnu_konfiguration_uebertragen = add(mnu_datenkabel, QStringLiteral("&Konfiguration übertragen"),
                                        &frm_main::cmd_konfiguration_uebertragen_Click);
    mnu_konfiguration_uebertragen->setShortcut(QKeySequence(Qt::Key_F5));
    mnu_konfiguration_auslesen = add(mnu_datenkabel, QStringLiteral("Konfiguration &auslesen"),
                                     &frm_main::cmd_konfiguration_auslesen_Click);
    mnu_datenkabel->addSeparator();
    mnu_firmware_datei = mnu_datenkabel->addAction(firmware_from_file_text());
    mnu_firmware_datei->setObjectName(QStringLiteral("mnu_firmware_datei"));
    connect(mnu_firmware_datei, &QAction::triggered, this, [this] {
        if (module_exchange_running()) return;
        set_active_page(2);
        firmware_update(2);
    });

    mnu_sprache = menuBar()->addMenu(QStringLiteral("Spr&ache"));
    for (const QString& name : {QStringLiteral("Deutsch"), QStringLiteral("English")}) {
        QAction* entry = mnu_sprache->addAction(name);
        entry->setCheckable(true);
        const int index = int(mnu_sprache_eintrag.size());
        connect(entry, &QAction::triggered, this, [this, index] { mnu_sprache_Click(index); });
        mnu_sprache_eintrag.append(entry);
    }

    mnu_hilfe = menuBar()->addMenu(QStringLiteral("&Hilfe"));
    for (int entry = 0; entry < 2; ++entry) {
        mnu_anleitung[size_t(entry)] =
            mnu_hilfe->addAction(QStringLiteral("Bedienungsanleitung ") +
                                 (entry == 0 ? QStringLiteral("Qo-Ri-Kest") : QStringLiteral("Qo-Ta-Kest")));
        connect(mnu_anleitung[size_t(entry)], &QAction::triggered, this,
                [this, entry] { open_manual(entry); });
    }
    mnu_hilfe->addSeparator();
    mnu_forum_support =
        add(mnu_hilfe, QStringLiteral("Forum: Qo-xx-Kest Support"), &frm_main::open_support_forum);
    mnu_forum_faq = add(mnu_hilfe, QStringLiteral("Forum: FAQ"), &frm_main::open_faq_forum);
    mnu_social = add(mnu_hilfe, QStringLiteral("Facebook"), &frm_main::open_social_page);
    mnu_hilfe->addSeparator();
    mnu_info = add(mnu_hilfe, QStringLiteral("&Info"), &frm_main::show_about);
}

void frm_main::create_toolbar() {
    toolbar = new QToolBar(centralWidget());
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setGeometry(0, 0, kClientWidth, kToolbarHeight);
    for (const ToolbarItem& item : kToolbarItems) {
        const QString key = QString::fromLatin1(item.key);
        QAction* button = key.startsWith(QLatin1String("Separator"))
                              ? toolbar->addSeparator()
                              : toolbar->addAction(toolbar_icon(key), QString());
        button->setData(key);
        button->setObjectName(QStringLiteral("tbr_") + key);
        button->setToolTip(QString::fromUtf8(item.tooltip));
    }
    connect(toolbar, &QToolBar::actionTriggered, this, &frm_main::toolbar_ButtonClick);
}

void frm_main::create_frames() {
    QWidget* client = centralWidget();

    m_xts_main_pane = tab_pane(client, kMainTabArea.adjusted(0, kMainTabHeight, 0, 0));
    xts_main = tab_strip(
        client, kMainTabArea.topLeft(), kMainTabArea.width(), kMainTabHeight,
        {QStringLiteral("Konfiguration"), QStringLiteral("Diagnose"), QStringLiteral("Firmwareupdate")});
    xts_main->setObjectName(QStringLiteral("xts_main"));
    connect(xts_main, &QTabBar::currentChanged, this, [this] { page_switch(); });

    const QRect konfig_area(kKonfigTabPos, QPoint(kMainTabArea.right() - 8, kMainTabArea.bottom() - 8));
    m_xts_konfig_pane = tab_pane(client, konfig_area.adjusted(0, kKonfigTabHeight, 0, 0));
    xts_konfig = tab_strip(client, kKonfigTabPos, konfig_area.width(), kKonfigTabHeight,
                           {QStringLiteral("Moduleinstellungen")});
    xts_konfig->setObjectName(QStringLiteral("xts_konfig"));
    connect(xts_konfig, &QTabBar::currentChanged, this, [this](int tab) { xts_konfig_switch(tab); });

    pic_konfiguration = new QWidget(client);
    pic_konfiguration->setObjectName(QStringLiteral("pic_konfiguration"));
    pic_konfiguration->setGeometry(kKonfigPanel);
    pic_konfiguration->setAutoFillBackground(true);

    fra_diagnose = new QGroupBox(QStringLiteral("Diagnose"), client);
    fra_diagnose->setObjectName(QStringLiteral("fra_diagnose"));
    fra_diagnose->setGeometry(QRect(kPagePos, QSize(kDiagnoseWidth, kDiagnoseHeight)));

    fra_firmwareupdate = new QGroupBox(QStringLiteral("Firmwareupdate"), client);
    fra_firmwareupdate->setObjectName(QStringLiteral("fra_firmwareupdate"));
    fra_firmwareupdate->setGeometry(QRect(kPagePos, kFirmwareSize));

    fra_status = new QGroupBox(QStringLiteral("Status"), client);
    fra_status->setObjectName(QStringLiteral("fra_status"));
    fra_status->setGeometry(kStatusFrame);
    lab_status = new QLabel(fra_status);
    lab_status->setObjectName(QStringLiteral("lab_status"));
    lab_status->setGeometry(8, 18, kStatusFrame.width() - 16, kStatusFrame.height() - 22);
    lab_status->setWordWrap(true);
    lab_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    fra_datenkabel = new QGroupBox(QStringLiteral("Datenkabel Ferrin"), client);
    fra_datenkabel->setObjectName(QStringLiteral("fra_datenkabel"));
    fra_datenkabel->setGeometry(kDatenkabelFrame);
    auto* port_label = new QLabel(QStringLiteral("Port:"), fra_datenkabel);
    port_label->setGeometry(10, 38, 34, 20);
    auto* port_list = new PortList(fra_datenkabel);
    port_list->device_of = [this](int n) { return QtSerialPort::device_in_settings(n, settings_files()); };
    port_list->search_text = [this] { return text(132); };
    cmb_port = port_list;
    cmb_port->setObjectName(QStringLiteral("cmb_port"));
    cmb_port->setGeometry(44, 36, 104, 24);
    cmb_port->setMaxVisibleItems(12);
    // Every pick by the user runs the handler, also a pick of the entry already shown.
    connect(cmb_port, &QComboBox::activated, this, [this](int position) {
        m_port_chosen = position;
        cmb_port_Click();
        port_list_sync();
    });
    cmd_konfiguration_uebertragen =
        new QPushButton(QStringLiteral("Konfiguration übertragen"), fra_datenkabel);
    cmd_konfiguration_uebertragen->setObjectName(QStringLiteral("cmd_konfiguration_uebertragen"));
    cmd_konfiguration_uebertragen->setGeometry(156, 21, 192, 26);
    connect(cmd_konfiguration_uebertragen, &QPushButton::clicked, this,
            [this] { cmd_konfiguration_uebertragen_Click(); });
    cmd_konfiguration_auslesen = new QPushButton(QStringLiteral("Konfiguration auslesen"), fra_datenkabel);
    cmd_konfiguration_auslesen->setObjectName(QStringLiteral("cmd_konfiguration_auslesen"));
    cmd_konfiguration_auslesen->setGeometry(156, 50, 192, 26);
    connect(cmd_konfiguration_auslesen, &QPushButton::clicked, this,
            [this] { cmd_konfiguration_auslesen_Click(); });

    xts_main->raise();
    xts_konfig->raise();
}

void frm_main::apply_tab_strip_colours() {
    const QColor button_face = palette().color(QPalette::Button);
    const QString sheet =
        QStringLiteral(
            "QTabBar::tab { background: #e3e3e3; color: black; border: 1px solid #8c8c8c;"
            " border-bottom: none; border-top-left-radius: 3px; border-top-right-radius: 3px;"
            " padding: 0px 12px; margin-right: 1px; height: %1px; }"
            "QTabBar::tab:selected { background: %2; color: %3; }"
            "QTabBar::tab:hover:!selected { background: %4; }"
            "QTabBar::tab:disabled { color: #8c8c8c; }")
            .arg(kMainTabHeight - 1)
            .arg(button_face.name(), kActiveTabText.name(), kHoverTab.name());
    xts_main->setStyleSheet(sheet);
    xts_konfig->setStyleSheet(
        QString(sheet).replace(QStringLiteral("height: %1px").arg(kMainTabHeight - 1),
                               QStringLiteral("height: %1px").arg(kKonfigTabHeight - 1)));
    QPalette panel = pic_konfiguration->palette();
    panel.setColor(QPalette::Window, button_face);
    pic_konfiguration->setPalette(panel);
}

void frm_main::start_up() {
    // 1. Version and caption.
    program_version = ProgramVersion{};
    version_caption_text = version_caption(program_version);
    setWindowTitle(version_caption_text);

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
    language_discover();
    link.post([port = link.port(), path = settings_path(), files = settings_files()] {
        if (auto* serial = dynamic_cast<QtSerialPort*>(port)) {
            serial->set_settings_file(path);
            serial->set_settings_read_files(files);
        }
    });
    settings_load();
    load_language();

    // 9.
    show();
    activateWindow();

    // 10. Port list; selecting the stored port runs the list's handler, which stores it back.
    // The settings file may hold a number the list does not have: that selects the search entry.
    static_cast<PortList*>(cmb_port)->fill();
    m_port_chosen = link.port_number() < kPortEntries ? link.port_number() : 0;
    cmb_port->setCurrentIndex(m_port_chosen);
    cmb_port_Click();

    // 11.
    if (firmware->lab_firmware) firmware->lab_firmware->clear();
    set_status(QString());
    if (diagnostics->page && diagnostics->page->lab_aufzeichnung)
        diagnostics->page->lab_aufzeichnung->clear();

    // 12. and 13. The link thread opens the port only for an exchange: it is closed here.
    config_changed = false;

    // 14. The last project, else a new one. A path that cannot be tested counts as missing.
    if (!project_path.isEmpty() && QFileInfo(project_path).isFile()) {
        project_load(project_path);
    } else {
        mnu_datei_neu_Click();
    }

    // 15.
    if (auto_update) start_update_check(0);

    // 16. Setting the page that is already active does not run the switch by itself.
    set_active_page(0);
    page_switch();

    // 17.
    set_status(QString());
    config_changed = false;
    if (!language->file_read) {
        set_status(tr("No language file found (%1.lang, English.lang).").arg(language_name));
    }
}

void frm_main::set_status(const QString& text) {
    lab_status->setText(text);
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
    for (QPushButton* button :
         {cmd_konfiguration_uebertragen, cmd_konfiguration_auslesen, cmd_firmwareupdate, cmd_diagnose_play}) {
        if (button) button->setEnabled(enabled);
    }
    // Running diagnostics hold the lock; their start/stop button must stay usable to stop them.
    if (cmd_start_diagnose && (enabled || !diagnostics_running())) cmd_start_diagnose->setEnabled(enabled);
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
    auto* list = static_cast<PortList*>(cmb_port);
    if (list->count() != PortList::kEntries) return;
    const int port = link.port_number() < kPortEntries ? link.port_number() : 0;
    list->show_port(port, m_port_chosen == 0 && port > 0);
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
        mnu_datei_neu_Click();
    } else if (key == QLatin1String("Open")) {
        mnu_datei_oeffnen_Click();
    } else if (key == QLatin1String("Save")) {
        mnu_datei_speichern_Click();
    } else if (key == QLatin1String("Save_as")) {
        mnu_datei_speichern_unter_Click();
    } else if (key == QLatin1String("Datenkabel")) {
        cmd_konfiguration_uebertragen_Click();
    } else if (key == QLatin1String("PDF")) {
        open_manual(1);
    }
}

int frm_main::active_page() const {
    return xts_main->currentIndex();
}

void frm_main::set_active_page(int page) {
    xts_main->setCurrentIndex(page);
    link.set_active_page(active_page());
}

void frm_main::page_switch() {
    link.set_active_page(active_page());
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
    if (active_page() != 1 && diagnostics_running()) diagnose_start_stop();
}

void frm_main::refresh_tab_strips() {
    for (QTabBar* strip : {xts_main, xts_konfig}) {
        if (!strip->isVisible() || !strip->isEnabled()) continue;
        strip->setFocus();
        strip->update();
    }
}

void frm_main::closeEvent(QCloseEvent* event) {
    // A firmware update is never broken off: the module would be left in its bootloader.
    if (firmware_update_running()) {
        set_status(update_running_text());
        m_close_pending = false;
        event->ignore();
        return;
    }
    // The question comes first; a running exchange goes on behind it.
    if (!m_close_confirmed) {
        if (config_changed && !unsaved_changes_prompt()) {
            event->ignore();
            return;
        }
        m_close_confirmed = true;
        // An update accepted in the connection step may have begun while the question was open.
        if (firmware_update_running()) {
            set_status(update_running_text());
            m_close_confirmed = false;
            event->ignore();
            return;
        }
    }
    // Another exchange: it ends at its next wait (a write past its echo runs to its end), then
    // the close comes back here.
    if (link.busy()) {
        m_close_pending = true;
        link.cancel();
        event->ignore();
        return;
    }
    settings_save();
    close_about();
    event->accept();
}

void frm_main::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    // A dark grey outline around the client area. The tab strips draw themselves, so painting
    // does not refresh them (that would move the focus and process events inside a paint).
    QPainter painter(this);
    painter.translate(centralWidget()->geometry().topLeft());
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
    if (firmware_update_running()) return true;
    switch (key) {
        case Qt::Key_F10:
            upload_project();
            break;
        case Qt::Key_F6:
            // Another exchange owns the link: refused where it is, the page stays.
            if (link.busy() && !diagnostics_owns_link()) {
                set_status(exchange_running_text());
                break;
            }
            set_active_page(1);
            diagnose_start_stop();
            break;
        case Qt::Key_F12:
            start_test_program();
            break;
        case Qt::Key_Space:
            toggle_test_checkbox();
            break;
        case Qt::Key_M:
            motor_test_start();
            break;
        default:
            break;
    }
    return true;  // consumed: the focused control gets no key press
}
