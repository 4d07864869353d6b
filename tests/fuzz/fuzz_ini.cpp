// The INI component reads whatever a project or settings file holds, and writes into it.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Section and key names come from the input too, so odd names reach the matcher.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString section = QString::fromLocal8Bit(bytes.left(8));
    const QString key = QString::fromLocal8Bit(bytes.mid(8, 8));
    (void)ini_read(path, QStringLiteral("Qo-Kest"), QStringLiteral("VERSION"), 300);
    (void)ini_read(path, section, key, 300);
    (void)ini_read(path, QStringLiteral("CV"), QStringLiteral("CV020"), 0);
    ini_write(path, QStringLiteral("CV"), QStringLiteral("CV005"), QStringLiteral("17"));
    if (ini_read(path, QStringLiteral("CV"), QStringLiteral("CV005"), 300) != QStringLiteral("17"))
        __builtin_trap();
    ini_write(path, section.isEmpty() ? QStringLiteral("S") : section, QStringLiteral("K"),
              QStringLiteral("v"));
    return 0;
}
