#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/safe_file.h"

// Profile-file access with the classic semantics: section and key names match without regard to
// letter case; a missing file, section or key reads as the empty text; a write replaces the key's
// value in place, appends the key at the end of its section, or appends the section at the end of
// the file, creating the file when needed. Files are 8-bit text in the platform's code page
// (UTF-8 here). Lines end at CR LF, LF or a lone CR alike; new lines take the file's own line end
// (CR LF in a new file). Lines starting with ";" are comments.

// The largest INI file read: projects and settings are a few hundred bytes; anything bigger is
// not one of ours and is refused without being read.
inline constexpr qint64 kIniMaxBytes = 1048576;

// One INI file in memory: its bytes exactly as read, parsed once into an index of its lines. A
// change rewrites the one line of its key (or inserts one line) and leaves every other byte as it
// was, so comments, blank lines, the order of keys and bytes in any encoding survive. A batch of
// changes goes to the disk in one safe replacement (save).
class IniFile {
public:
    IniFile() = default;
    explicit IniFile(const QByteArray& bytes);

    // Reads `path` once (safe_open_regular_file). A missing file gives an empty IniFile with
    // status Missing; a FIFO, device, folder or a file over `max_bytes` is not read (NotRegular,
    // TooLarge) and gives an empty one.
    static IniFile load(const QString& path, qint64 max_bytes = kIniMaxBytes);
    ReadStatus status() const { return m_status; }
    // The file could be read, or does not exist yet: a save may create or replace it.
    bool usable() const { return m_status == ReadStatus::Ok || m_status == ReadStatus::Missing; }

    bool contains(const QString& section, const QString& key) const;
    // The key's value (blanks around it and one pair of enclosing quotes removed), at most
    // `capacity - 1` characters.
    QString value(const QString& section, const QString& key, int capacity = 256) const;
    // Sets one key. A value equal to the present one changes nothing.
    void set_value(const QString& section, const QString& key, const QString& value);

    const QByteArray& bytes() const { return m_bytes; }
    bool changed() const { return m_changed; }
    // Writes the bytes with write_file_safely. Refused (nothing written) when the file at load
    // time was not usable, so a FIFO or an oversized file is never replaced.
    FileWriteResult save(const QString& path);

private:
    struct Line {
        qsizetype begin = 0;  // first byte of the line
        qsizetype end = 0;    // one past its last byte, without the line end
        qsizetype next = 0;   // first byte of the following line
        int section = -1;     // index into m_sections of the section it belongs to
        bool key_line = false;
        bool section_line = false;
        bool blank = false;
    };
    void parse();
    QByteArray line_end() const;
    int find_line(const QString& section, const QString& key) const;

    QByteArray m_bytes;
    ReadStatus m_status = ReadStatus::Missing;
    bool m_changed = false;
    std::vector<Line> m_lines;
    QStringList m_sections;               // lower-case names, in file order (duplicates kept)
    QHash<QString, int> m_first_section;  // lower-case name -> first section index
    QHash<QString, int> m_keys;           // "section\nkey" lower case -> first line index
};

// Reads one key of `path`: IniFile::load(path).value(...).
QString ini_read(const QString& path, const QString& section, const QString& key, int capacity = 256);

// The value of the key from the first file of `paths` that holds it (a key that is present but
// empty counts as held); the empty text when none does.
QString ini_read_first(const QStringList& paths, const QString& section, const QString& key,
                       int capacity = 256);

// Writes one key and replaces the file once. Returns false when the file could not be written.
bool ini_write(const QString& path, const QString& section, const QString& key, const QString& value);
