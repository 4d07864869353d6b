/*
 * Keeps a small note on disk naming the device of an update in progress. begin() writes it,
 * names() compares its first line with a device, and end() deletes it. Without a data folder
 * nothing is written, matched or removed.
 */
#include "link/unfinished_update.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/safe_file.h"

QString UnfinishedUpdate::canonical(const QString& device) {
    // The canonical path is empty when nothing exists at `device`, so the path as given stands in.
    // begin() and names() both convert here, which lets two links to one device match.
    const QString resolved = QFileInfo(device).canonicalFilePath();
    return resolved.isEmpty() ? device : resolved;
}

QString UnfinishedUpdate::recovery_text() {
    // The firmware transfer's text (its translations keep their context).
    return QCoreApplication::translate("FirmwareTransfer",
                                       "The module waits in its bootloader: switch it off and on, then "
                                       "start the update again.");
}

QString UnfinishedUpdate::path() const {
    return QDir(m_folder).filePath(QLatin1String(kFileName));
}

bool UnfinishedUpdate::begin(const QString& device, const QString& image) const {
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder)) return false;
    const QByteArray text = "device=" + canonical(device).toUtf8() + "\nimage=" + image.toUtf8() +
                            "\ntime=" + QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toUtf8() + "\n";
    return write_file_safely(path(), text).ok;
}

void UnfinishedUpdate::end() const {
    if (!m_folder.isEmpty()) QFile::remove(path());
}

bool UnfinishedUpdate::names(const QString& device) const {
    if (m_folder.isEmpty() || device.isEmpty()) return false;
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The device line must stay first, because names() reads no further.
    const QByteArray first = file.readLine(4096).trimmed();
    return first.startsWith("device=") && QString::fromUtf8(first.mid(7)) == canonical(device);
}
