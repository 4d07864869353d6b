/*
 * Reads and edits INI settings while keeping the untouched bytes of the file as they were. parse()
 * turns the raw bytes into line offsets and lookup tables; value() reads through those offsets,
 * and set_value() changes the bytes and parses again. save() writes the bytes back, and the free
 * functions at the end load a file afresh on each call.
 */
#include "platform/ini_file.h"

#include <QCoreApplication>

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The line's bytes without blanks at either end.
QByteArrayView trimmed(QByteArrayView line) {
    qsizetype b = 0, e = line.size();
    while (b < e && is_blank(line[b])) ++b;
    while (e > b && is_blank(line[e - 1])) --e;
    return line.sliced(b, e - b);
}

QString name_of(QByteArrayView bytes) {
    // Lower case makes section and key names match regardless of case.
    return QString::fromLocal8Bit(trimmed(bytes)).toLower();
}

QString lookup_key(const QString& section, const QString& key) {
    // Must build the same form as the keys stored by parse(). A parsed line cannot contain the
    // line feed, so section "ab" with key "c" stays distinct from "a" with "bc".
    return section.trimmed().toLower() + QLatin1Char('\n') + key.trimmed().toLower();
}

}  // namespace

IniFile::IniFile(const QByteArray& bytes) : m_bytes(bytes), m_status(ReadStatus::Ok) {
    parse();
}

IniFile IniFile::load(const QString& path, qint64 max_bytes) {
    FileReadResult read = safe_open_regular_file(path, max_bytes);
    IniFile file(read.bytes);
    // The constructor sets Ok, so the real read status has to be put in afterwards.
    file.m_status = read.status;
    return file;
}

void IniFile::parse() {
    m_lines.clear();
    m_sections.clear();
    m_first_section.clear();
    m_keys.clear();
    const char* data = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    // With the mark left in, a section line at the very start would not begin with '[' and would
    // be missed.
    qsizetype pos = m_bytes.startsWith(kUtf8Bom) ? kUtf8Bom.size() : 0;
    int section = -1;
    while (pos < size) {
        Line line;
        line.begin = pos;
        qsizetype end = pos;
        while (end < size && data[end] != '\r' && data[end] != '\n') ++end;
        line.end = end;
        // CR LF, LF and a lone CR all end a line.
        if (end < size && data[end] == '\r') ++end;
        // For "a\r\n" at offset 0, line.end is 1 and next becomes 3, so the pair counts as one
        // line end.
        if (end < size && data[end] == '\n' && (end == line.end || data[end - 1] == '\r')) ++end;
        line.next = end;
        pos = end;

        const QByteArrayView text = trimmed(QByteArrayView(data + line.begin, line.end - line.begin));
        if (text.isEmpty()) {
            line.blank = true;
        } else if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            line.section_line = true;
            const QString name = name_of(text.sliced(1, text.size() - 2));
            section = int(m_sections.size());
            m_sections.append(name);
            // Repeated sections keep their own indexes, but new keys go into the first one of that
            // name.
            if (!m_first_section.contains(name)) m_first_section.insert(name, section);
        } else if (text.front() != ';') {
            const qsizetype eq = text.indexOf('=');
            // Key lines ahead of the first section are not indexed.
            if (eq >= 0 && section >= 0) {
                line.key_line = true;
                const QString key = m_sections[section] + QLatin1Char('\n') + name_of(text.first(eq));
                // The first occurrence wins, also across repeated sections of one name. The size
                // is this line's index, as the line is appended further down.
                if (!m_keys.contains(key)) m_keys.insert(key, int(m_lines.size()));
            }
        }
        line.section = section;
        m_lines.push_back(line);
    }
}

int IniFile::find_line(const QString& section, const QString& key) const {
    return m_keys.value(lookup_key(section, key), -1);
}

bool IniFile::contains(const QString& section, const QString& key) const {
    return find_line(section, key) >= 0;
}

QString IniFile::value(const QString& section, const QString& key, int capacity) const {
    const int index = find_line(section, key);
    if (index < 0 || capacity <= 0) return QString();
    const Line& line = m_lines[size_t(index)];
    const QByteArrayView text(m_bytes.constData() + line.begin, line.end - line.begin);
    // Splitting at the first '=' keeps later ones in the value: "k=a=b" gives "a=b".
    QString v = QString::fromLocal8Bit(trimmed(text.sliced(text.indexOf('=') + 1)));
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) ||
                          (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    // `capacity` counts a terminator as well: with 4, "abcdef" comes back as "abc".
    return v.left(capacity - 1);
}

QByteArray IniFile::line_end() const {
    // The first line end of the file decides.
    const qsizetype cr = m_bytes.indexOf('\r');
    const qsizetype lf = m_bytes.indexOf('\n');
    if (cr >= 0 && (lf < 0 || cr < lf))
        return lf == cr + 1 ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\r");
    if (lf >= 0) return QByteArrayLiteral("\n");
    // Text without any line end, such as a new file, gets CR LF.
    return QByteArrayLiteral("\r\n");
}

void IniFile::set_value(const QString& section, const QString& key, const QString& value) {
    const QByteArray encoded = value.toLocal8Bit();
    const int index = find_line(section, key);
    if (index >= 0) {
        // One extra place for the terminator and one to notice a longer stored value: for the new
        // value "ab" the capacity is 4, so a stored "abc" is read whole and differs. A stored
        // value that differs merely by its quotes counts as equal and stays.
        if (this->value(section, key, int(value.size()) + 2) == value) return;
        const Line& line = m_lines[size_t(index)];
        const qsizetype eq = m_bytes.indexOf('=', line.begin);
        // Replaces everything after '=' up to the line end, including blanks and quotes, while the
        // key's spelling and the line end stay.
        m_bytes.replace(eq + 1, line.end - eq - 1, encoded);
    } else {
        const QByteArray entry = key.toLocal8Bit() + '=' + encoded + line_end();
        const int target = m_first_section.value(section.trimmed().toLower(), -1);
        if (target >= 0) {
            // After the last line of the section that is not blank (at least its section line).
            const Line* last = nullptr;
            // Comment lines count as content here, so a new key lands after them but ahead of the
            // blank lines that close the section.
            for (const Line& line : m_lines)
                if (line.section == target && !line.blank) last = &line;
            qsizetype at = last->next;
            QByteArray insert = entry;
            if (last->next == last->end) insert.prepend(line_end());  // last line had no line end
            m_bytes.insert(at, insert);
        } else {
            QByteArray tail;
            if (!m_bytes.isEmpty() && !m_bytes.endsWith('\n') && !m_bytes.endsWith('\r')) tail += line_end();
            tail += '[' + section.toLocal8Bit() + ']' + line_end() + entry;
            m_bytes += tail;
        }
    }
    m_changed = true;
    // The edit shifts the offsets of later lines, so the tables must be rebuilt before the next
    // lookup.
    parse();
}

FileWriteResult IniFile::save(const QString& path) {
    // Checked before anything is written, so a refusal leaves the file on disk alone.
    if (!usable()) {
        FileWriteResult refused;
        refused.ok = false;
        refused.error = 5;  // QFileDevice::OpenError
        refused.description =
            m_status == ReadStatus::TooLarge
                ? QCoreApplication::translate("IniFile", "The file is too large to be a settings file")
                : QCoreApplication::translate("IniFile", "Not a regular file");
        return refused;
    }
    const FileWriteResult result = write_file_safely(path, m_bytes);
    if (result.ok) {
        m_changed = false;
        // The disk now holds these bytes, whatever the earlier read reported.
        m_status = ReadStatus::Ok;
    }
    return result;
}

QString ini_read(const QString& path, const QString& section, const QString& key, int capacity) {
    return IniFile::load(path).value(section, key, capacity);
}

QString ini_read_first(const QStringList& paths, const QString& section, const QString& key, int capacity) {
    for (const QString& path : paths) {
        const IniFile file = IniFile::load(path);
        // A key that is present with an empty value also ends the search, so later files cannot
        // override it.
        if (file.contains(section, key)) return file.value(section, key, capacity);
    }
    return QString();
}

bool ini_write(const QString& path, const QString& section, const QString& key, const QString& value) {
    IniFile file = IniFile::load(path);
    file.set_value(section, key, value);
    // Skipping the write needs an Ok read as well; otherwise save() decides and its result is
    // returned.
    if (!file.changed() && file.status() == ReadStatus::Ok) return true;
    return file.save(path).ok;
}
