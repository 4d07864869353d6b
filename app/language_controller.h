#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "app/text_table.h"
#include "common/translations.h"

struct AppState;
class QAction;
class QMenu;

// The language: the numbered texts of the chosen language file, Qt's and the program's own
// translations, and the Language menu's entries (mnu_sprache_eintrag).
class LanguageController : public QObject {
    Q_OBJECT
public:
    // Adds the entries "Deutsch" and "English" to `mnu_sprache`; language files sit in `program_folder`.
    LanguageController(QMenu& mnu_sprache, AppState& state, QString program_folder);

    QString text(int index) const { return m_table.text(index); }
    // False until a language file has been read: the window then keeps its design-time captions.
    bool file_read() const { return m_file_read; }
    // Reads the language file of the state's language_name (English when it has none) and tells
    // the window through textsLoaded().
    void load_language();
    // Adds a Language menu entry for each language file of the program folder (start-up).
    void language_discover();
    // The check mark goes to the Language menu entry whose caption equals language_name.
    void language_menu_check();
    void mnu_sprache_Click(int index);
    // 0 "Deutsch", 1 "English", then the discovered ones.
    const QList<QAction*>& mnu_sprache_eintrag() const { return m_entries; }

signals:
    // After load_language(): `read` when a language file was read and the captions are to follow.
    void textsLoaded(bool read);

private:
    void add_entry(const QString& name);
    QMenu& m_menu;
    AppState& m_state;
    QString m_program_folder;
    TextTable m_table;
    bool m_file_read = false;
    Translations m_translations;
    QList<QAction*> m_entries;
};
