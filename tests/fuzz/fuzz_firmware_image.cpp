// A firmware image picked as a file: any bytes, any length, any value in its length field. The
// header and the blocks are cut from it exactly as the transfer sends them.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

#include "firmware/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = dir.filePath(QStringLiteral("image.bin"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        file.write(bytes);
    }
    const FirmwareImage image = FirmwareImage::from_file(path);
    if (image.bytes() != bytes) __builtin_trap();

    if (image.header() != bytes.left(FirmwareImage::kHeaderBytes)) __builtin_trap();
    const double length = image.payload_length();
    if (length < 0.0 || length > 4294967295.0) __builtin_trap();
    if (!image.has_length() && length != 0.0) __builtin_trap();
    const qint64 blocks = image.block_count();
    if (blocks < 0 || blocks * FirmwareImage::kBlockBytes < qint64(length) ||
        (blocks > 0 && (blocks - 1) * FirmwareImage::kBlockBytes >= qint64(length)))
        __builtin_trap();

    // The transfer's loop: blocks until the length is covered or the image runs out.
    qint64 sent = 0;
    for (qint64 offset = 0; double(offset) < length; offset += FirmwareImage::kBlockBytes) {
        const QByteArray block = image.block(offset);
        if (block.isEmpty()) break;
        if (block.size() > FirmwareImage::kBlockBytes) __builtin_trap();
        if (block != bytes.mid(FirmwareImage::kPayloadOffset + offset, FirmwareImage::kBlockBytes))
            __builtin_trap();
        sent += block.size();
    }
    if (sent > qMax<qint64>(0, bytes.size() - FirmwareImage::kPayloadOffset)) __builtin_trap();
    if (!image.block(-FirmwareImage::kBlockBytes).isEmpty()) __builtin_trap();
    if (!image.block(bytes.size()).isEmpty()) __builtin_trap();

    // The bootloader banner is outside input too.
    const int resource = FirmwareImage::resource_for_banner(bytes);
    if (resource != 0 && resource != FirmwareImage::kInfraredResource &&
        resource != FirmwareImage::kBluetoothResource)
        __builtin_trap();
    return 0;
}
