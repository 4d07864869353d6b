/*
 * Finds language files and turns their bytes into numbered texts. read_language_lines cuts the
 * contents at the line ends and hands each piece to add_line, which splits it and decodes both
 * halves through decode_windows_1252. discover_languages looks only at file names and opens
 * nothing.
 */
#include "app/language_file.h"

#include <QDir>

#include "common/number_text.h"

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of Windows-1252 equals Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void add_line(QList<LanguageLine>& lines, QByteArrayView line) {
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) return;
    LanguageLine entry;
    entry.index = whole_number_from_text(decode_windows_1252(line.first(equals)));
    // Later equals signs stay in the text: "12=a=b" gives index 12 and "a=b".
    entry.text = decode_windows_1252(line.sliced(equals + 1));
    entry.text.remove(QLatin1Char('\t'));
    lines.append(entry);
}

}  // namespace

QString decode_windows_1252(QByteArrayView bytes) {
    // The buffer starts uninitialized, so the loop must write every position; one byte always
    // gives one character.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Byte 0x80 becomes U+20AC through the table, while 0xE4 lies outside it and stays U+00E4.
        out[i] = (byte >= 0x80 && byte <= 0x9F) ? QChar(kHighControls[byte - 0x80]) : QChar(byte);
    }
    return text;
}

QList<LanguageLine> read_language_lines(QByteArrayView contents) {
    QList<LanguageLine> lines;
    // A file saved by an editor that writes LF alone would otherwise be one single line.
    const char line_end = contents.contains('\r') ? '\r' : '\n';
    qsizetype start = 0;
    for (qsizetype i = 0; i < contents.size(); ++i) {
        if (contents[i] != line_end) continue;
        add_line(lines, contents.sliced(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise begin the next line. In "1=a",
        // CR, LF, "2=b" the CR is at 3 and the next start is 5.
        if (line_end == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // The last line may lack a line end.
    if (start < contents.size()) add_line(lines, contents.sliced(start));
    return lines;
}

QStringList discover_languages(const QString& folder) {
    QDir dir(folder);
    dir.setNameFilters({QStringLiteral("*.lang")});  // QDir matches filters in any letter case
    dir.setFilter(QDir::Files);
    dir.setSorting(QDir::Unsorted);
    QStringList names;
    for (QString name : dir.entryList()) {
        name.remove(QStringLiteral(".lang"), Qt::CaseSensitive);
        if (name.isEmpty() || name == QLatin1String("Deutsch") || name == QLatin1String("English")) continue;
        names.append(name);
    }
    return names;
}
