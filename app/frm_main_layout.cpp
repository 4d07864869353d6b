/*
 * Builds the main window's menus, toolbar, tab strips and frames at fixed pixel positions, and
 * later renews their captions and colours. The create methods give the controls German captions
 * and connect them to commands of the controllers, which are looked up only when a command runs.
 * apply_texts then overwrites the captions from the numbered text table and passes the language
 * change on to the controllers. The central widget must exist before create_toolbar and
 * create_frames, and all three create methods must have run before apply_texts, which uses their
 * controls unchecked.
 */
#include "app/frm_main_layout.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>

#include "app/captions.h"
#include "app/config_controller.h"
#include "app/diagnostics_controller.h"
#include "app/firmware_controller.h"
#include "app/frm_main.h"
#include "app/port_list.h"
#include "app/project_controller.h"
#include "app/toolbar_icons.h"
#include "app/web_controller.h"

using namespace frm_main_layout;

namespace {

// The toolbar's items in order: key, German tooltip.
struct ToolbarItem {
    // Serves three purposes: it picks the icon, identifies the button through its data and object
    // name, and makes the item a separator if it starts with "Separator".
    const char* key;
    const char* tooltip;
};
// The order matters beyond looks: kToolbarTooltips addresses the items by position, separators
// included. An item inserted here shifts all later ones, so the positions there must be moved
// along.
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
    // The selector ties the border to this one frame. A bare border rule would be inherited by
    // child widgets as well.
    pane->setStyleSheet(QStringLiteral("QFrame#tab_pane { border: 1px solid #8c8c8c; }"));
    return pane;
}

QTabBar* tab_strip(QWidget* parent, const QPoint& pos, int width, int height, const QStringList& tabs) {
    auto* strip = new QTabBar(parent);
    // The strip is as wide as its whole page area; without this the tabs could be stretched to
    // fill it instead of keeping the width of their captions.
    strip->setExpanding(false);
    strip->setDrawBase(false);
    strip->setFocusPolicy(Qt::StrongFocus);
    for (const QString& tab : tabs) strip->addTab(tab);
    strip->setGeometry(pos.x(), pos.y(), width, height);
    return strip;
}

// Toolbar items (counted from 1) and the texts of their tooltips.
constexpr std::pair<int, int> kToolbarTooltips[] = {{2, 3}, {3, 4}, {4, 5}, {5, 6}, {7, 30}, {9, 11}};

}  // namespace

// Most entries are kept in members so that apply_texts can rename them. The forum and Facebook
// entries are not, and apply_texts leaves their captions alone.
void frm_main::create_menus() {
    // Each entry carries its name as objectName; its handler is the controller's command.
    const auto add = [this](QMenu* menu, const QString& caption, const char* name, auto handler) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    mnu_datei = menuBar()->addMenu(QStringLiteral("&Datei"));
    mnu_datei->setObjectName(QStringLiteral("mnu_datei"));
    mnu_datei_neu = add(mnu_datei, QStringLiteral("&Neues Projekt erstellen"), "mnu_datei_neu",
                        [this] { m_project->mnu_datei_neu_Click(); });
    mnu_datei_oeffnen = add(mnu_datei, QStringLiteral("Projekt ö&ffnen"), "mnu_datei_oeffnen",
                            [this] { m_project->mnu_datei_oeffnen_Click(); });
    mnu_datei_speichern = add(mnu_datei, QStringLiteral("Projekt &speichern"), "mnu_datei_speichern",
                              [this] { m_project->mnu_datei_speichern_Click(); });
    mnu_datei_speichern_unter =
        add(mnu_datei, QStringLiteral("Projekt speichern &unter"), "mnu_datei_speichern_unter",
            [this] { m_project->mnu_datei_speichern_unter_Click(); });
    mnu_datei->addSeparator();
    mnu_auto_update = mnu_datei->addAction(QStringLiteral("Automatisch auf Updates prüfen"));
    mnu_auto_update->setObjectName(QStringLiteral("mnu_auto_update"));
    mnu_auto_update->setCheckable(true);
    // Connected to triggered, which setChecked does not emit, so correcting the mark inside the
    // handler cannot start the handler again. From off, a click gives on, the next line puts it
    // back to off, and the command then sees the state the user saw.
    connect(mnu_auto_update, &QAction::triggered, this, [this](bool checked) {
        // Qt has already flipped the check mark; the handler sees it as before the click and
        // flips switch and mark together.
        mnu_auto_update->setChecked(!checked);
        m_project->mnu_auto_update_Click();
    });
    mnu_update_jetzt = mnu_datei->addAction(QStringLiteral("Jetzt manuell auf Updates prüfen"));
    mnu_update_jetzt->setObjectName(QStringLiteral("mnu_update_jetzt"));
    connect(mnu_update_jetzt, &QAction::triggered, this, [this] { m_web->start_update_check(1); });
    mnu_datei->addSeparator();
    // The slots are created once, hidden and with a mere number as caption; settings_load shows a
    // slot when it has a path to put in. Caption numbers start at 1, while object names and the
    // index given to the handler start at 0, so the entry captioned "1" is mnu_recent_0.
    for (int i = 0; i < int(mnu_recent.size()); ++i) {
        mnu_recent[size_t(i)] = mnu_datei->addAction(QString::number(i + 1));
        mnu_recent[size_t(i)]->setObjectName(QStringLiteral("mnu_recent_%1").arg(i));
        mnu_recent[size_t(i)]->setVisible(false);
        connect(mnu_recent[size_t(i)], &QAction::triggered, this,
                [this, i] { m_project->mnu_recent_Click(i); });
    }
    // QMenu merges neighbouring separators by default, so with all the recent entries hidden just
    // one line is drawn here.
    mnu_datei->addSeparator();
    // Goes through close(), so quitting by menu raises the same close event as the window's own
    // close button.
    mnu_beenden = add(mnu_datei, QStringLiteral("&Beenden"), "mnu_beenden", [this] { close(); });

    mnu_datenkabel = menuBar()->addMenu(QStringLiteral("Datenka&bel"));
    mnu_datenkabel->setObjectName(QStringLiteral("mnu_datenkabel"));
    mnu_konfiguration_uebertragen =
        add(mnu_datenkabel, QStringLiteral("&Konfiguration übertragen"), "mnu_konfiguration_uebertragen",
            [this] { m_config->cmd_konfiguration_uebertragen_Click(); });
    // The shortcut belongs to the menu action, so F5 runs the same command as the button in the
    // data cable frame and does nothing while the action is disabled.
    mnu_konfiguration_uebertragen->setShortcut(QKeySequence(Qt::Key_F5));
    mnu_konfiguration_auslesen =
        add(mnu_datenkabel, QStringLiteral("Konfiguration &auslesen"), "mnu_konfiguration_auslesen",
            [this] { m_config->cmd_konfiguration_auslesen_Click(); });
    mnu_datenkabel->addSeparator();
    // The firmware controller answers this entry.
    mnu_firmware_datei = mnu_datenkabel->addAction(FirmwareController::firmware_from_file_text());
    mnu_firmware_datei->setObjectName(QStringLiteral("mnu_firmware_datei"));

    // The language controller fills this menu.
    mnu_sprache = menuBar()->addMenu(QStringLiteral("Spr&ache"));
    mnu_sprache->setObjectName(QStringLiteral("mnu_sprache"));

    mnu_hilfe = menuBar()->addMenu(QStringLiteral("&Hilfe"));
    mnu_hilfe->setObjectName(QStringLiteral("mnu_hilfe"));
    // The entry number is also the argument of open_manual and the index in apply_texts, so both
    // must keep this order: 0 for Qo-Ri-Kest, 1 for Qo-Ta-Kest.
    for (int entry = 0; entry < 2; ++entry) {
        mnu_anleitung[size_t(entry)] =
            mnu_hilfe->addAction(QStringLiteral("Bedienungsanleitung ") +
                                 (entry == 0 ? QStringLiteral("Qo-Ri-Kest") : QStringLiteral("Qo-Ta-Kest")));
        mnu_anleitung[size_t(entry)]->setObjectName(QStringLiteral("mnu_anleitung_%1").arg(entry));
        connect(mnu_anleitung[size_t(entry)], &QAction::triggered, this,
                [this, entry] { m_web->open_manual(entry); });
    }
    mnu_hilfe->addSeparator();
    add(mnu_hilfe, QStringLiteral("Forum: Qo-xx-Kest Support"), "mnu_forum_support",
        [this] { m_web->open_support_forum(); });
    add(mnu_hilfe, QStringLiteral("Forum: FAQ"), "mnu_forum_faq", [this] { m_web->open_faq_forum(); });
    add(mnu_hilfe, QStringLiteral("Facebook"), "mnu_social", [this] { m_web->open_social_page(); });
    mnu_hilfe->addSeparator();
    mnu_link_log = add(mnu_hilfe, link_log_caption(), "mnu_link_log", [this] { mnu_link_log_Click(); });
    mnu_info = add(mnu_hilfe, QStringLiteral("&Info"), "mnu_info", [this] { m_web->show_about(); });
}

// The toolbar is a plain child of the central widget, not docked with addToolBar. It therefore
// counts as part of the client area: it fills the rows 0 to 23, and the main tab strip starts at
// 30.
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
        // The tooltip literals hold umlauts and need UTF-8 decoding; the keys are plain ASCII, for
        // which Latin-1 is enough.
        button->setToolTip(QString::fromUtf8(item.tooltip));
    }
    connect(toolbar, &QToolBar::actionTriggered, this, &frm_main::toolbar_ButtonClick);
}

// Sibling widgets are stacked in the order they are created, so the panes come first and the
// controls that lie on them follow.
void frm_main::create_frames() {
    QWidget* client = centralWidget();

    // The pane is the tab area without the strip's 22 rows: it starts at y 52 and is 463 high,
    // directly under the tabs.
    m_xts_main_pane = tab_pane(client, kMainTabArea.adjusted(0, kMainTabHeight, 0, 0));
    xts_main = tab_strip(
        client, kMainTabArea.topLeft(), kMainTabArea.width(), kMainTabHeight,
        {QStringLiteral("Konfiguration"), QStringLiteral("Diagnose"), QStringLiteral("Firmwareupdate")});
    xts_main->setObjectName(QStringLiteral("xts_main"));
    // Connected after tab_strip has added the tabs. The first addTab already changes the current
    // index, and page_switch would otherwise run while most of the frames do not exist yet.
    connect(xts_main, &QTabBar::currentChanged, this, [this] { page_switch(); });

    // Built from two corner points, both inclusive. right() is 968 and bottom() is 514, so the
    // lower corner is (960, 506) and the area measures 945 by 453. Less the strip's 20 rows, the
    // pane begins at (16, 74) with 945 by 433, and kKonfigPanel fits one pixel inside its border
    // on every side.
    const QRect konfig_area(kKonfigTabPos, QPoint(kMainTabArea.right() - 8, kMainTabArea.bottom() - 8));
    m_xts_konfig_pane = tab_pane(client, konfig_area.adjusted(0, kKonfigTabHeight, 0, 0));
    xts_konfig = tab_strip(client, kKonfigTabPos, konfig_area.width(), kKonfigTabHeight,
                           {QStringLiteral("Moduleinstellungen")});
    xts_konfig->setObjectName(QStringLiteral("xts_konfig"));
    connect(xts_konfig, &QTabBar::currentChanged, this, [this](int tab) { xts_konfig_switch(tab); });

    pic_konfiguration = new QWidget(client);
    pic_konfiguration->setObjectName(QStringLiteral("pic_konfiguration"));
    pic_konfiguration->setGeometry(kKonfigPanel);
    // Needed for the colour set in apply_tab_strip_colours: a child widget does not paint its
    // palette's window colour by itself.
    pic_konfiguration->setAutoFillBackground(true);

    // This frame and fra_firmwareupdate start at the same point and overlap, so only one of them
    // can be of use on screen at a time.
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
    // Leaves 8 pixels at either side, 18 above for the frame's title and 4 below. The label is 329
    // by 59.
    lab_status->setGeometry(8, 18, kStatusFrame.width() - 16, kStatusFrame.height() - 22);
    lab_status->setWordWrap(true);
    lab_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    fra_datenkabel = new QGroupBox(QStringLiteral("Datenkabel Ferrin"), client);
    fra_datenkabel->setObjectName(QStringLiteral("fra_datenkabel"));
    fra_datenkabel->setGeometry(kDatenkabelFrame);
    auto* port_label = new QLabel(QStringLiteral("Port:"), fra_datenkabel);
    port_label->setGeometry(10, 38, 34, 20);
    cmb_port = new PortList(fra_datenkabel);
    // The list gets functions instead of values, so a call made after a language change or a
    // change of the settings files sees the current state.
    cmb_port->devices = [this] { return QtSerialPort::devices_in_settings(settings_files()); };
    cmb_port->search_text = [this] { return text(132); };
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
            [this] { m_config->cmd_konfiguration_uebertragen_Click(); });
    cmd_konfiguration_auslesen = new QPushButton(QStringLiteral("Konfiguration auslesen"), fra_datenkabel);
    cmd_konfiguration_auslesen->setObjectName(QStringLiteral("cmd_konfiguration_auslesen"));
    cmd_konfiguration_auslesen->setGeometry(156, 50, 192, 26);
    connect(cmd_konfiguration_auslesen, &QPushButton::clicked, this,
            [this] { m_config->cmd_konfiguration_auslesen_Click(); });

    xts_main->raise();
    // The inner strip starts at (16, 54), just like the two page frames created after it, which
    // would otherwise cover it.
    xts_konfig->raise();
}

void frm_main::apply_tab_strip_colours() {
    // The selected tab and the configuration panel share the palette's button colour, so they look
    // like one surface. The colour is read at this moment; after a palette change the method has
    // to run again.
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
    // The inner strip uses the same sheet with 19 in place of 21. The search text must match the
    // sheet's wording to the letter, spaces included; otherwise nothing is replaced and the inner
    // tabs come out too high. The copy is there because replace() changes the string it is called
    // on.
    xts_konfig->setStyleSheet(
        QString(sheet).replace(QStringLiteral("height: %1px").arg(kMainTabHeight - 1),
                               QStringLiteral("height: %1px").arg(kKonfigTabHeight - 1)));
    QPalette panel = pic_konfiguration->palette();
    panel.setColor(QPalette::Window, button_face);
    pic_konfiguration->setPalette(panel);
}

// Can run again after each language change, as it only overwrites captions. Some texts serve two
// places: 15 names both the diagnostics tab and its frame, and 30 is the transfer button's caption
// as well as a toolbar tooltip.
void frm_main::apply_texts() {
    mnu_datei->setTitle(one_line(QStringLiteral("&") + text(0)));
    mnu_sprache->setTitle(one_line(text(1)));
    mnu_hilfe->setTitle(one_line(text(2)));
    mnu_datenkabel->setTitle(one_line(text(51)));

    mnu_datei_neu->setText(one_line(text(3)));
    mnu_datei_oeffnen->setText(one_line(text(4)));
    mnu_datei_speichern->setText(one_line(text(5)));
    mnu_datei_speichern_unter->setText(one_line(text(6)));
    mnu_auto_update->setText(one_line(text(8)));
    mnu_update_jetzt->setText(one_line(text(9)));
    mnu_beenden->setText(one_line(text(10)));
    mnu_konfiguration_uebertragen->setText(one_line(text(38)));
    mnu_konfiguration_auslesen->setText(one_line(text(39)));
    mnu_anleitung[0]->setText(one_line(text(11) + QStringLiteral(" Qo-Ri-Kest")));
    mnu_anleitung[1]->setText(one_line(text(11) + QStringLiteral(" Qo-Ta-Kest")));
    mnu_info->setText(one_line(text(12)));
    mnu_link_log->setText(link_log_caption());

    // The action list contains the separators too. For the pair {7, 30}, items[6] is the data
    // cable button and gets text 30. Items 1, 6 and 8 are separators without a pair and keep the
    // tooltips from create_toolbar.
    const QList<QAction*> items = toolbar->actions();
    for (const auto& [item, index] : kToolbarTooltips) {
        // Tooltips show the text without the menu's mnemonic marker.
        if (item <= items.size()) items[item - 1]->setToolTip(without_mnemonic(text(index)));
    }

    // Tab positions follow the order given in create_frames. Text 14 is left out here because it
    // belongs to the inner strip.
    xts_main->setTabText(0, text(13));
    xts_main->setTabText(1, text(15));
    xts_main->setTabText(2, text(16));
    xts_konfig->setTabText(0, text(14));

    fra_diagnose->setTitle(text(15));
    fra_firmwareupdate->setTitle(text(16));
    fra_datenkabel->setTitle(text(17));
    fra_status->setTitle(text(35));
    cmd_konfiguration_uebertragen->setText(text(30));
    cmd_konfiguration_uebertragen->setToolTip(text(158));
    cmd_konfiguration_auslesen->setText(text(31));
    cmd_konfiguration_auslesen->setToolTip(text(159));

    // The controllers are used directly here, unlike in the menu handlers, so they must have been
    // created before the first call.
    m_config->load_language();
    m_diagnostics->load_language();
    m_firmware->load_language();
    // Last, because the new menu titles may make the bar wrap to another row and so change its
    // height.
    fit_outer_size();
}

// The client area keeps its size whatever the captions: the outer size follows the menu bar as the
// loaded captions made it. Before the window is shown it stays centred where start-up placed it.
void frm_main::fit_outer_size() {
    // With a client area of 977 by 606 and a bar of 22, the outer size is 977 by 628. If longer
    // titles wrap the bar to 44, it becomes 977 by 650.
    const QSize client = centralWidget()->size();
    int bar = menuBar()->heightForWidth(client.width());
    if (bar < 0) bar = menuBar()->sizeHint().height();
    const QSize outer(client.width(), bar + client.height());
    if (outer == size()) return;
    // Read before the resize, which keeps the top left corner and would shift the centre.
    const QPoint centre = geometry().center();
    setFixedSize(outer);
    // A window already on screen stays where the user has it and grows or shrinks at its lower
    // edge.
    if (!isVisible()) move(centre - QPoint(outer.width() / 2, outer.height() / 2));
}
