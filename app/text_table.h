#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>

// The numbered texts of the loaded language: 701 entries, indices 0 to 700. Loading a language
// overlays the table: an index the file lacks keeps the text an earlier file gave it.
class TextTable {
public:
    static constexpr int kSize = 701;

    // Entry N; empty for an index never loaded and for an index outside the table.
    QString text(int index) const;

    // Stores a text; indices outside 0 to 700 are ignored.
    void set(qint64 index, const QString& text);

    // Overlays the lines of a language file's contents; returns how many texts were stored.
    int overlay(QByteArrayView contents);

    // Overlays a language file. False (and the table unchanged) when it cannot be read.
    bool overlay_file(const QString& path);

private:
    std::array<QString, kSize> m_texts;
};
