#include "firmware/firmware_image.h"

#include <QFile>

namespace {
constexpr char kInfraredBootloader[] = "o-Ta-Kest Bootloader";
constexpr char kBluetoothBootloader[] = "o-Ri-Kest Bootloader";
}  // namespace

double FirmwareImage::payload_length() const {
    if (!has_length()) return 0.0;
    double length = 0.0;
    for (int i = 0; i < 4; ++i) length = length * 256.0 + double(quint8(m_bytes[kLengthOffset + i]));
    return length;
}

qint64 FirmwareImage::block_count() const {
    const auto length = qint64(payload_length());
    return (length + kBlockBytes - 1) / kBlockBytes;
}

QByteArray FirmwareImage::block(qint64 offset) const {
    const qint64 start = kPayloadOffset + offset;
    if (offset < 0 || start >= m_bytes.size()) return QByteArray();
    return m_bytes.mid(start, kBlockBytes);
}

FirmwareImage FirmwareImage::built_in(int resource) {
    if (resource != kInfraredResource && resource != kBluetoothResource) return FirmwareImage();
    QFile file(QStringLiteral(":/firmware/%1.bin").arg(resource));
    if (!file.open(QIODevice::ReadOnly)) return FirmwareImage();
    return FirmwareImage(file.readAll());
}

bool FirmwareImage::built_in_are_placeholders() {
    return built_in(kInfraredResource).is_placeholder() || built_in(kBluetoothResource).is_placeholder();
}

int FirmwareImage::resource_for_banner(const QByteArray& banner) {
    int resource = 0;
    if (banner.contains(kInfraredBootloader)) resource = kInfraredResource;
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return FirmwareImage();
    return FirmwareImage(file.readAll());
}

std::optional<FirmwareImage> FirmwareImage::from_file_dialog(Dialogs& dialogs) {
    const std::optional<QString> path = dialogs.file_dialog(file_request());
    if (!path || path->isEmpty()) return std::nullopt;
    return from_file(*path);
}
