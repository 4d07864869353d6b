// A language file is whatever lies beside the program under "<name>.lang": any bytes, any length.
#include <QByteArrayView>
#include <array>
#include <cstdint>

#include "app/captions.h"
#include "app/language_file.h"
#include "app/text_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView contents(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<LanguageLine> lines = read_language_lines(contents);
    qsizetype text_chars = 0;
    for (const LanguageLine& line : lines) {
        // A line ends at CR and loses its TABs; its text is what follows the first "=".
        if (line.text.contains(QLatin1Char('\r')) || line.text.contains(QLatin1Char('\t'))) __builtin_trap();
        text_chars += line.text.size();
        (void)without_mnemonic(line.text);
    }
    if (text_chars > qsizetype(size)) __builtin_trap();

    TextTable table;
    const int stored = table.overlay(contents);
    if (stored < 0 || stored > lines.size()) __builtin_trap();
    // Every index the table took holds the text of the last line that named it.
    std::array<const QString*, TextTable::kSize> last{};
    for (const LanguageLine& line : lines)
        if (line.index >= 0 && line.index < TextTable::kSize) last[size_t(line.index)] = &line.text;
    for (int i = 0; i < TextTable::kSize; ++i)
        if (table.text(i) != (last[size_t(i)] ? *last[size_t(i)] : QString())) __builtin_trap();
    (void)table.text(-1);
    (void)table.text(TextTable::kSize);
    return 0;
}
