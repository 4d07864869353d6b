#pragma once

#include <QString>

// Captions read from a language file, fitted to the place that shows them.

// A caption without its mnemonic markers ("Projekt ö&ffnen" -> "Projekt öffnen", "&&" -> "&").
QString without_mnemonic(const QString& caption);

// A caption for a place that has one line only (menu titles, menu entries): every line break
// (CR LF, CR or LF) becomes a blank.
QString one_line(const QString& caption);
