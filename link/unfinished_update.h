#pragma once

#include <QString>

// The note an update leaves in the data folder from the bootloader request until it has ended
// well: a module it names may wait in its bootloader, where it answers no identification. While the
// note names a device, every "no module answered" for that device says how to bring it back.
class UnfinishedUpdate {
public:
    static constexpr const char* kFileName = "unfinished-update";

    explicit UnfinishedUpdate(QString data_folder) : m_folder(std::move(data_folder)) {}

    // The device as the note names it: its canonical path (links resolved), else the path itself.
    static QString canonical(const QString& device);

    // Written before the bootloader request: the device, the image and the time.
    bool begin(const QString& device, const QString& image) const;
    // Removed after an update that ended well.
    void end() const;
    // Whether the note names `device`.
    bool names(const QString& device) const;
    // What a user does with a module left in its bootloader (the firmware log's and the status
    // line's line).
    static QString recovery_text();
    QString path() const;

private:
    QString m_folder;
};
