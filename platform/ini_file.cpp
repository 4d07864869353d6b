#include "platform/ini_file.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// The file's lines without their line ends. A UTF-8 byte order mark (editors add one) is not
// part of the first line; `bom` tells whether there was one, so that a write keeps it.
QStringList read_lines(const QString& path, bool* bom = nullptr) {
    if (bom) *bom = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith(kUtf8Bom)) {
        bytes.remove(0, kUtf8Bom.size());
        if (bom) *bom = true;
    }
    const QString text = QString::fromLocal8Bit(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// The section name of a "[name]" line, or a null string when the line is no section line.
QString section_of(const QString& line) {
    const QString t = line.trimmed();
    if (t.size() >= 2 && t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
        return t.mid(1, t.size() - 2).trimmed();
    return QString();
}

// Splits "key=value"; returns false for lines without "=" and comment lines.
bool split_key(const QString& line, QString* key, QString* value) {
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char(';'))) return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return false;
    *key = line.left(eq).trimmed();
    if (value) {
        QString v = line.mid(eq + 1).trimmed();
        if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"'))) ||
                              (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
            v = v.mid(1, v.size() - 2);
        *value = v;
    }
    return true;
}

bool same_name(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString ini_read(const QString& path, const QString& section, const QString& key, int capacity) {
    const QStringList lines = read_lines(path);
    bool in_section = false;
    for (const QString& line : lines) {
        const QString name = section_of(line);
        if (!name.isNull()) {
            in_section = same_name(name, section);
            continue;
        }
        QString k, v;
        if (in_section && split_key(line, &k, &v) && same_name(k, key))
            return capacity > 0 ? v.left(capacity - 1) : QString();
    }
    return QString();
}

bool ini_write(const QString& path, const QString& section, const QString& key, const QString& value) {
    bool bom = false;
    QStringList lines = read_lines(path, &bom);
    const QString entry = key + QLatin1Char('=') + value;
    qsizetype section_line = -1;
    qsizetype last_key_line = -1;  // last key line of the section (insertion point)
    bool done = false;
    for (qsizetype i = 0; i < lines.size() && !done; ++i) {
        const QString name = section_of(lines[i]);
        if (!name.isNull()) {
            if (section_line >= 0) break;  // left our section
            if (same_name(name, section)) {
                section_line = i;
                last_key_line = i;
            }
            continue;
        }
        if (section_line < 0) continue;
        QString k;
        if (split_key(lines[i], &k, nullptr)) {
            if (same_name(k, key)) {
                lines[i] = entry;
                done = true;
            } else {
                last_key_line = i;
            }
        } else if (!lines[i].trimmed().isEmpty()) {
            last_key_line = i;
        }
    }
    if (!done) {
        if (section_line < 0) {
            lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
            lines.append(entry);
        } else {
            lines.insert(last_key_line + 1, entry);
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (bom) file.write(kUtf8Bom);
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit());
    return file.commit();
}
