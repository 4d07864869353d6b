#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/dialogs.h"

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
    static constexpr int kPlaceholderOffset = 17;
    static constexpr int kInfraredResource = 101;   // Qo-Ta-Kest
    static constexpr int kBluetoothResource = 102;  // Qo-Ri-Kest

    FirmwareImage() = default;
    explicit FirmwareImage(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    const QByteArray& bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }

    // False when the image ends before its length field does.
    bool has_length() const { return m_bytes.size() >= kLengthOffset + 4; }
    // The payload length from bytes 12 to 15 (0 when the field is incomplete).
    double payload_length() const;
    // Blocks the length asks for: ceil(length / 128).
    qint64 block_count() const;

    // A placeholder made for tests and the demo: header bytes 17 to 27 (never sent) read
    // "PLACEHOLDER". No module can run it.
    bool is_placeholder() const { return m_bytes.mid(kPlaceholderOffset, 11) == "PLACEHOLDER"; }
    // Either built-in image is a placeholder.
    static bool built_in_are_placeholders();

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
};
