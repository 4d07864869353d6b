#pragma once

#include <QString>
#include <QStringView>

// The leading number of a text: blanks and tabs skipped, an optional sign, digits with an
// optional decimal point ("."), stopping at the first other character; no number reads as 0.
double number_from_text(QStringView text);

// Rounds to the nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
qint64 round_half_even(double value);

// number_from_text rounded half to even.
qint64 whole_number_from_text(QStringView text);

// Normalises a displayed number text in place: empty becomes "0", every "," becomes ".".
// Returns the same text for convenience.
QString& normalise_decimal_point(QString& text);
