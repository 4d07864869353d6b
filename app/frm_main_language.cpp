/*
 * Puts the main window's captions into the user's language. load_language settles on a language
 * name, reads the matching file from the program folder into the shared table, and then fetches
 * captions from it by number through text(). The language menu drives it: language_discover adds
 * one entry per language found, and a click stores the entry's name in language_name and loads
 * again. Menus, toolbar and frames must exist before load_language runs, because it writes to them
 * without checking.
 */
#include "app/frm_main_language.h"

#include <QAction>
#include <QFileInfo>
#include <QGroupBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QToolBar>

#include "app/language_file.h"

namespace {

// Toolbar items (counted from 1) and the texts of their tooltips.
constexpr std::pair<int, int> kToolbarTooltips[] = {{2, 3}, {3, 4}, {4, 5}, {5, 6}, {7, 30}, {9, 11}};

// The client area keeps its size whatever the captions: the outer size follows the menu bar as the
// loaded captions made it. Before the window is shown it stays centred where start-up placed it.
void fit_outer_size(QMainWindow& window) {
    const QSize client = window.centralWidget()->size();
    int bar = window.menuBar()->heightForWidth(client.width());
    // A negative height means the bar's height does not depend on its width; the size hint then
    // supplies it.
    if (bar < 0) bar = window.menuBar()->sizeHint().height();
    const QSize outer(client.width(), bar + client.height());
    if (outer == window.size()) return;
    const QPoint centre = window.geometry().center();
    window.setFixedSize(outer);
    if (!window.isVisible()) window.move(centre - QPoint(outer.width() / 2, outer.height() / 2));
}

}  // namespace

QString frm_main::text(int index) const {
    return language->table.text(index);
}

void frm_main::load_language() {
    const auto file_of = [this](const QString& name) {
        return m_program_folder + QLatin1Char('/') + name + QStringLiteral(".lang");
    };
    // The fallback replaces language_name before it is used, so Qt's translations and the caption
    // table are both asked for the same language.
    if (!QFileInfo(file_of(language_name)).isFile()) language_name = QStringLiteral("English");
    language->translations.apply(language_name);
    if (!language->table.overlay_file(file_of(language_name))) {
        // Neither the chosen nor the English file: the captions stay as they are; start-up tells
        // the user in the status line.
        refresh_tab_strips();
        return;
    }
    language->file_read = true;

    // The mnemonic marker is put in front here, so the first letter of text 0 becomes the menu's
    // Alt key; the other titles are used without an added marker.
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

    const QList<QAction*> items = toolbar->actions();
    for (const auto& [item, index] : kToolbarTooltips) {
        // Tooltips show the text without the menu's mnemonic marker.
        if (item <= items.size()) items[item - 1]->setToolTip(without_mnemonic(text(index)));
    }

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

    load_language_config();
    load_language_diagnostics();
    load_language_firmware();
    // Comes after the menu titles, since their length decides how high the menu bar gets.
    fit_outer_size(*this);
    refresh_tab_strips();
}

// Only appends, so it must run once: a second call would list the languages again.
void frm_main::language_discover() {
    for (const QString& name : discover_languages(m_program_folder)) {
        QAction* entry = mnu_sprache->addAction(name);
        entry->setCheckable(true);
        // Taken before the append, so the captured number is the entry's own position in
        // mnu_sprache_eintrag.
        const int index = int(mnu_sprache_eintrag.size());
        connect(entry, &QAction::triggered, this, [this, index] { mnu_sprache_Click(index); });
        mnu_sprache_eintrag.append(entry);
    }
}

void frm_main::language_menu_check() {
    for (QAction* entry : mnu_sprache_eintrag) entry->setChecked(entry->text() == language_name);
}

void frm_main::mnu_sprache_Click(int index) {
    if (index < 0 || index >= mnu_sprache_eintrag.size()) return;
    language_name = mnu_sprache_eintrag[index]->text().remove(QLatin1Char('&'));
    // Qt toggles a checkable entry on each click, so picking the language already in use would
    // clear its mark; setting all the marks anew keeps exactly one.
    for (int j = 0; j < mnu_sprache_eintrag.size(); ++j) mnu_sprache_eintrag[j]->setChecked(j == index);
    load_language();
}
