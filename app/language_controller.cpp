/*
 * Ties the Language menu to the texts in use, with language_name in the shared AppState as the
 * link. A menu click stores the entry's caption there, moves the check mark and calls
 * load_language, which reads the matching file and reports through textsLoaded.
 */
#include "app/language_controller.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "app/app_state.h"
#include "app/language_file.h"

LanguageController::LanguageController(QMenu& mnu_sprache, AppState& state, QString program_folder)
    : m_menu(mnu_sprache), m_state(state), m_program_folder(std::move(program_folder)) {
    for (const QString& name : {QStringLiteral("Deutsch"), QStringLiteral("English")}) add_entry(name);
}

void LanguageController::add_entry(const QString& name) {
    QAction* entry = m_menu.addAction(name);
    entry->setCheckable(true);
    entry->setObjectName(QStringLiteral("mnu_sprache_eintrag_%1").arg(m_entries.size()));
    const int index = int(m_entries.size());
    // The captured index stays valid because entries are only ever appended.
    connect(entry, &QAction::triggered, this, [this, index] { mnu_sprache_Click(index); });
    m_entries.append(entry);
}

void LanguageController::load_language() {
    const auto file_of = [this](const QString& name) {
        return m_program_folder + QLatin1Char('/') + name + QStringLiteral(".lang");
    };
    // The fallback is written back to the state, so later readers of language_name also see
    // English.
    if (!QFileInfo(file_of(m_state.language_name)).isFile())
        m_state.language_name = QStringLiteral("English");
    m_translations.apply(m_state.language_name);
    // Neither the chosen nor the English file: the captions stay as they are; start-up tells the
    // user in the status line.
    const bool read = m_table.overlay_file(file_of(m_state.language_name));
    // Stays true after a later failed read, since texts were loaded once.
    if (read) m_file_read = true;
    emit textsLoaded(read);
}

void LanguageController::language_discover() {
    for (const QString& name : discover_languages(m_program_folder)) add_entry(name);
}

void LanguageController::language_menu_check() {
    for (QAction* entry : m_entries) entry->setChecked(entry->text() == m_state.language_name);
}

void LanguageController::mnu_sprache_Click(int index) {
    if (index < 0 || index >= m_entries.size()) return;
    // A menu caption may carry a mnemonic marker, which must not get into the file name.
    m_state.language_name = m_entries[index]->text().remove(QLatin1Char('&'));
    for (int j = 0; j < m_entries.size(); ++j) m_entries[j]->setChecked(j == index);
    load_language();
}
