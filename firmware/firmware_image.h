#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "common/dialogs.h"

// One firmware image as the bootloader receives it: a 32-byte header of which bytes 0 to 16 are
// sent, a big-endian payload length at offset 12, and the payload from offset 32, sent unchanged
// in 128-byte blocks. The payload is enciphered and never read by the program. An image may be
// shorter than its header or its length field says: the bytes that are not there are left out.
class FirmwareImage {
public:
    static constexpr int kHeaderBytes = 17;   // bytes 0..16 go to the bootloader
    static constexpr int kLengthOffset = 12;  // 4 bytes, most significant first
    static constexpr int kPayloadOffset = 32;
    static constexpr int kBlockBytes = 128;
    static constexpr int kVersionOffset = 4;       // 4 ASCII characters: digit, digit, digit, letter
    static constexpr int kPlaceholderOffset = 17;  // header bytes 17..27, never sent
    static constexpr qint64 kMaxPayloadBytes = 1024 * 1024;  // no module holds more
    static constexpr int kInfraredResource = 101;            // Qo-Ta-Kest
    static constexpr int kBluetoothResource = 102;           // Qo-Ri-Kest

    FirmwareImage() = default;
    explicit FirmwareImage(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    const QByteArray& bytes() const { return m_bytes; }
    // The file the image was read from (empty for a built-in one).
    const QString& path() const { return m_path; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

    // False when the image ends before its length field does.
    bool has_length() const { return m_bytes.size() >= kLengthOffset + 4; }
    // The payload length from bytes 12 to 15 (0 when the field is incomplete).
    double payload_length() const;
    // Blocks the length asks for: ceil(length / 128).
    qint64 block_count() const;

    // A placeholder made for tests and the demo: header bytes 17 to 27 read "PLACEHOLDER". No
    // module can run it.
    bool is_placeholder() const { return m_bytes.mid(kPlaceholderOffset, 11) == "PLACEHOLDER"; }
    // Either built-in image is a placeholder.
    static bool built_in_are_placeholders();

    // Why an image may not go to a module. Checked before the bootloader is asked for, so that a
    // refused image never leaves the module in its bootloader.
    enum class Refusal {
        None,
        Unreadable,   // the file cannot be read
        CutShort,     // shorter than 32 + the payload length of its header (or than the header)
        NoPayload,    // the length field is 0
        TooLong,      // the length field asks for more than 1 MiB
        BadVersion,   // bytes 4 to 7 are not digit, digit, digit, letter
        Placeholder,  // a placeholder, and the settings do not allow them
    };
    Refusal refusal(bool allow_placeholder) const;
    // Why, in one translated sentence without a full stop (for the log and the command line).
    QString refusal_text(Refusal refusal) const;
    // The version the image carries, as a module reports it ("101a" -> "V1.01a"); empty when the
    // version field is not digit, digit, digit, letter.
    QString version_text() const;

    // Bytes 0 to 16, as far as the image holds them.
    QByteArray header() const { return m_bytes.left(kHeaderBytes); }
    // The payload block at `offset` (a multiple of 128), as far as the image holds it.
    QByteArray block(qint64 offset) const;

    // ---- sources ---------------------------------------------------------------------
    // A built-in image by its resource number (101, 102); empty for any other number.
    static FirmwareImage built_in(int resource);
    // The resource the bootloader's banner asks for: 102 when it names the Bluetooth bootloader,
    // else 101 when it names the infrared one, else 0.
    static int resource_for_banner(const QByteArray& banner);
    static bool names_bootloader(const QByteArray& banner) { return resource_for_banner(banner) != 0; }

    // The open dialog a file image is picked with: default extension "bin", the firmware filter,
    // no initial folder and no title.
    static FileDialogRequest file_request();
    // The whole file byte for byte; a file that cannot be read gives an empty image.
    static FirmwareImage from_file(const QString& path);
    // Asks for a file; nothing when the dialog was cancelled.
    static std::optional<FirmwareImage> from_file_dialog(Dialogs& dialogs);

private:
    QByteArray m_bytes;
    QString m_path;
    bool m_unreadable = false;
};
