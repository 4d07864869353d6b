#pragma once

#include <QIcon>
#include <QString>

// The toolbar's pictures, drawn in code so that they look the same on every platform and theme:
// "New", "Open", "Save", "Save_as", "Datenkabel" and "PDF". An unknown key gives a null icon.
QIcon toolbar_icon(const QString& key);

// The window icon: a small light module with lit outputs.
QIcon program_icon();
