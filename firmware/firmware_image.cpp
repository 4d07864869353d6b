/*
 * Loads a firmware image from a resource or a chosen file and answers what the transfer needs to
 * know about it. The loaders only fetch bytes and do not judge them; refusal() does that, so it
 * has to run before header() and block() are used for sending. The length, version and text
 * methods decode the same stored bytes anew on each call and keep no result. The bootloader's
 * banner selects between the two built-in images.
 */
#include "firmware/firmware_image.h"

#include <QCoreApplication>
#include <QFile>

namespace {
constexpr char kInfraredBootloader[] = "o-Ta-Kest Bootloader";
constexpr char kBluetoothBootloader[] = "o-Ri-Kest Bootloader";
}  // namespace

double FirmwareImage::payload_length() const {
    if (!has_length()) return 0.0;
    double length = 0.0;
    // Without the quint8 cast a byte of 0x80 or more could count as negative. Bytes 00 00 01 2C
    // give 1 * 256 + 44 = 300; a double holds every 32-bit value exactly.
    for (int i = 0; i < 4; ++i) length = length * 256.0 + double(quint8(m_bytes[kLengthOffset + i]));
    return length;
}

qint64 FirmwareImage::block_count() const {
    const auto length = qint64(payload_length());
    // Rounds up, so a partial last block counts: 300 bytes give 427 / 128 = 3 blocks.
    return (length + kBlockBytes - 1) / kBlockBytes;
}

QByteArray FirmwareImage::block(qint64 offset) const {
    const qint64 start = kPayloadOffset + offset;
    // An empty result tells the transfer that the image has run out. A negative offset would reach
    // back into the header.
    if (offset < 0 || start >= m_bytes.size()) return QByteArray();
    // Cut at the end of the image, not at the length field: in a 332-byte image, offset 256 starts
    // at byte 288 and yields 44 bytes.
    return m_bytes.mid(start, kBlockBytes);
}

QString FirmwareImage::version_text() const {
    if (m_bytes.size() < kVersionOffset + 4) return QString();
    const QByteArray v = m_bytes.mid(kVersionOffset, 4);
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!digit(v[0]) || !digit(v[1]) || !digit(v[2]) || !letter(v[3])) return QString();
    return QStringLiteral("V%1.%2").arg(QLatin1Char(v[0])).arg(QString::fromLatin1(v.mid(1)));
}

FirmwareImage::Refusal FirmwareImage::refusal(bool allow_placeholder) const {
    // Tested first because an unreadable file also has no bytes and would otherwise count as cut
    // short.
    if (m_unreadable) return Refusal::Unreadable;
    if (!has_length()) return Refusal::CutShort;
    const double length = payload_length();
    if (length == 0) return Refusal::NoPayload;
    // Comes before the size comparison, so an absurd length field is reported as such and not as a
    // short file.
    if (length > double(kMaxPayloadBytes)) return Refusal::TooLong;
    // A length of 300 needs at least 332 bytes; extra bytes at the end are accepted.
    if (double(m_bytes.size()) < kPayloadOffset + length) return Refusal::CutShort;
    if (version_text().isEmpty()) return Refusal::BadVersion;
    if (is_placeholder() && !allow_placeholder) return Refusal::Placeholder;
    return Refusal::None;
}

QString FirmwareImage::refusal_text(Refusal refusal) const {
    switch (refusal) {
        case Refusal::None:
            return QString();
        case Refusal::Unreadable:
            return QCoreApplication::translate("FirmwareImage", "the file cannot be read");
        case Refusal::CutShort:
            // Below 16 bytes there is no length field to quote, hence the separate sentence.
            if (!has_length())
                return QCoreApplication::translate(
                           "FirmwareImage", "the image is cut short: %1 bytes, not even a whole header")
                    .arg(m_bytes.size());
            return QCoreApplication::translate("FirmwareImage",
                                               "the image is cut short: %1 bytes, its header asks for %2")
                .arg(m_bytes.size())
                .arg(qint64(kPayloadOffset + payload_length()));
        case Refusal::NoPayload:
            return QCoreApplication::translate("FirmwareImage",
                                               "the image's length field is 0: it holds no firmware");
        case Refusal::TooLong:
            return QCoreApplication::translate(
                       "FirmwareImage",
                       "the image's length field asks for %1 bytes, more than any module holds (1 MiB)")
                .arg(qint64(payload_length()));
        case Refusal::BadVersion:
            return QCoreApplication::translate(
                "FirmwareImage",
                "the image's version field (bytes 4 to 7) is not digit, digit, digit, letter");
        case Refusal::Placeholder:
            return QCoreApplication::translate(
                "FirmwareImage",
                "the image is a placeholder that no module can run (the demo allows it with "
                "[FIRMWARE] ALLOW_PLACEHOLDER=1)");
    }
    return QString();
}

FirmwareImage FirmwareImage::built_in(int resource) {
    if (resource != kInfraredResource && resource != kBluetoothResource) return FirmwareImage();
    QFile file(QStringLiteral(":/firmware/%1.bin").arg(resource));
    // Unlike from_file(), a failure here leaves the unreadable flag unset, so refusal() reports
    // the empty image as cut short.
    if (!file.open(QIODevice::ReadOnly)) return FirmwareImage();
    return FirmwareImage(file.readAll());
}

bool FirmwareImage::built_in_are_placeholders() {
    return built_in(kInfraredResource).is_placeholder() || built_in(kBluetoothResource).is_placeholder();
}

int FirmwareImage::resource_for_banner(const QByteArray& banner) {
    int resource = 0;
    if (banner.contains(kInfraredBootloader)) resource = kInfraredResource;
    // Tested second so that it wins when a banner contains both names.
    if (banner.contains(kBluetoothBootloader)) resource = kBluetoothResource;
    return resource;
}

FileDialogRequest FirmwareImage::file_request() {
    FileDialogRequest request;
    request.save = false;
    request.default_ext = QStringLiteral("bin");
    request.filter = QStringLiteral("Firmware (*.bin)|*.bin|Alle Dateien (*.*)|*.*|");
    return request;
}

FirmwareImage FirmwareImage::from_file(const QString& path) {
    FirmwareImage image;
    image.m_path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Keeps a failed open apart from a file that is merely empty; the path is already stored,
        // so the caller can still name the file.
        image.m_unreadable = true;
        return image;
    }
    image.m_bytes = file.readAll();
    return image;
}

std::optional<FirmwareImage> FirmwareImage::from_file_dialog(Dialogs& dialogs) {
    const std::optional<QString> path = dialogs.file_dialog(file_request());
    // Only a missing choice gives nothing; a chosen file that cannot be read still returns an
    // image, which refusal() then rejects.
    if (!path || path->isEmpty()) return std::nullopt;
    return from_file(*path);
}
