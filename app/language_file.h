#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Language files sit beside the program, one per language, named "<language>.lang". They are
// 8-bit Windows-1252 text; each useful line is "<index>=<text>".

// Windows-1252 bytes as text. The five bytes the code page leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same value, as Windows does.
QString decode_windows_1252(QByteArrayView bytes);

struct LanguageLine {
    qint64 index = 0;
    QString text;
};

// The lines of a language file that carry a "=". Lines end at CR or CR LF; a line feed without a
// CR before it belongs to the line, except in a file without any CR, whose lines end at LF. The line splits
// at its first "=": the part before it is read as a number (blanks and tabs skipped, halves rounded to the
// even neighbour, no number reads as 0), the part after it is the text with every TAB removed. The index is
// not range-checked.
QList<LanguageLine> read_language_lines(QByteArrayView contents);

// The language names of the "*.lang" files of `folder` (extension matched in any letter case,
// in the order the file system lists them), each with every ".lang" removed. Names that come
// out empty, "Deutsch" or "English" are left out: those two always have their menu entries.
QStringList discover_languages(const QString& folder);
