#pragma once

#include "app/frm_main.h"
#include "app/text_table.h"
#include "common/translations.h"

struct frm_main::LanguageState {
    TextTable table;
    // False until a language file has been read: the window then keeps its design-time captions.
    bool file_read = false;
    // Qt's own texts and the program's added texts, following language_name.
    Translations translations;
};
