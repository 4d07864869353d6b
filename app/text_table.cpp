#include "app/text_table.h"

#include <QFile>

#include "app/language_file.h"
#include "platform/safe_file.h"

namespace {
// A language file holds 701 short texts; anything far larger is not one.
constexpr qint64 kLanguageFileMaxBytes = 1048576;
}  // namespace

QString TextTable::text(int index) const {
    if (index < 0 || index >= kSize) return QString();
    return m_texts[size_t(index)];
}

void TextTable::set(qint64 index, const QString& text) {
    if (index < 0 || index >= kSize) return;
    m_texts[size_t(index)] = text;
}

int TextTable::overlay(QByteArrayView contents) {
    int stored = 0;
    for (const LanguageLine& line : read_language_lines(contents)) {
        if (line.index < 0 || line.index >= kSize) continue;
        m_texts[size_t(line.index)] = line.text;
        ++stored;
    }
    return stored;
}

bool TextTable::overlay_file(const QString& path) {
    // A FIFO or device is never opened (start-up would block on it), a huge file never read.
    const FileReadResult file = safe_open_regular_file(path, kLanguageFileMaxBytes);
    if (file.status != ReadStatus::Ok) return false;
    overlay(file.bytes);
    return true;
}
