#include "app/text_table.h"

#include <QFile>

#include "app/language_file.h"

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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError) return false;
    overlay(contents);
    return true;
}
