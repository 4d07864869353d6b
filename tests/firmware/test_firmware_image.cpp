// Firmware images: the two built-in images, the header fields, the banner rule and the file source.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "common/scripted_host.h"
#include "firmware/firmware_image.h"

namespace {
// The size of the array and the length field are set independently, so a test can build an image
// whose header asks for more or less payload than is there. Filler 0x5A also lands in the version
// field, which makes "ZZZZ", no valid version; callers that need a sound image must write one over
// it. The field must be exactly 4 bytes, or the replacement shifts everything behind it.
QByteArray image_with_length(QByteArray length_field, int payload_bytes) {
    QByteArray bytes(FirmwareImage::kPayloadOffset + payload_bytes, '\x5A');
    bytes.replace(FirmwareImage::kLengthOffset, 4, length_field);
    return bytes;
}

// A sound image of `payload_bytes` with version "101a" and the length field saying so.
QByteArray sound_image(int payload_bytes) {
    // Padding to 8 hex digits gives exactly 4 bytes, most significant first: 53248 is "d000",
    // padded to "0000d000", and 1 becomes "00000001".
    QByteArray bytes = image_with_length(
        QByteArray::fromHex(QByteArray::number(payload_bytes, 16).rightJustified(8, '0')), payload_bytes);
    bytes.replace(FirmwareImage::kVersionOffset, 4, "101a");
    return bytes;
}

// Overwrites as many bytes as `part` holds, so the size and all other offsets stay as they were.
// It works on its own copy, which lets many rows derive from the same sound image.
QByteArray with(QByteArray bytes, int offset, const QByteArray& part) {
    bytes.replace(offset, part.size(), part);
    return bytes;
}
}  // namespace
// Qt Test stores column values as QVariant, so the enum must be a known metatype for the refusal
// column and its QFETCH.
Q_DECLARE_METATYPE(FirmwareImage::Refusal)

class TestFirmwareImage : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a `_data` slot first and then the slot of the same name once per row.
    void built_in_images_data() {
        QTest::addColumn<int>("resource");
        QTest::newRow("infrared") << FirmwareImage::kInfraredResource;
        QTest::newRow("Bluetooth") << FirmwareImage::kBluetoothResource;
    }
    void built_in_images() {
        QFETCH(int, resource);
        const FirmwareImage image = FirmwareImage::built_in(resource);
        // 32 bytes before the payload plus 416 blocks of 128 bytes: 32 + 53248 = 53280.
        QCOMPARE(image.bytes().size(), 53280);
        QCOMPARE(image.bytes().mid(4, 4), QByteArray("101a"));
        QCOMPARE(image.bytes().mid(12, 4), QByteArray::fromHex("0000d000"));
        QCOMPARE(image.payload_length(), 53248.0);
        QCOMPARE(image.block_count(), qint64(416));
        // The header is bytes 0 to 16, while the payload starts at byte 32; bytes 17 to 31 belong
        // to neither the header nor a block.
        QCOMPARE(image.header(), image.bytes().left(17));
        QCOMPARE(image.block(0), image.bytes().mid(32, 128));
        // The argument is a byte offset into the payload, not a block number: 415 * 128 = 53120,
        // which is byte 53152 of the image, exactly 128 bytes before its end.
        QCOMPARE(image.block(415 * 128), image.bytes().right(128));
        QVERIFY(image.block(416 * 128).isEmpty());
    }

    // The variants differ in the identification's last byte and in byte 16, and agree in the rest
    // of the header.
    void built_in_images_differ_by_variant() {
        const QByteArray infrared = FirmwareImage::built_in(101).bytes();
        const QByteArray bluetooth = FirmwareImage::built_in(102).bytes();
        QCOMPARE(infrared.left(3), bluetooth.left(3));
        QVERIFY(infrared[3] != bluetooth[3]);
        // Bytes 4 to 15 take in the version at 4 and the length at 12, so both variants carry the
        // same version and ask for the same payload.
        QCOMPARE(infrared.mid(4, 12), bluetooth.mid(4, 12));
        QVERIFY(infrared[16] != bluetooth[16]);
        QVERIFY(infrared.mid(32) != bluetooth.mid(32));
        // The numbers on either side of the two resources give an empty image rather than a
        // neighbour's bytes.
        QVERIFY(FirmwareImage::built_in(100).isEmpty());
        QVERIFY(FirmwareImage::built_in(103).isEmpty());
    }

    void banner_picks_image_data() {
        QTest::addColumn<QByteArray>("banner");
        QTest::addColumn<int>("resource");
        QTest::newRow("infrared") << QByteArray("Qo-Ta-Kest Bootloader V1.10\r\n") << 101;
        QTest::newRow("Bluetooth") << QByteArray("Qo-Ri-Kest Bootloader V1.10\r\n") << 102;
        // A banner naming both gives 102 in either order, so the choice doesn't depend on which
        // name comes first.
        QTest::newRow("both: Bluetooth wins")
            << QByteArray("o-Ri-Kest Bootloader o-Ta-Kest Bootloader") << 102;
        QTest::newRow("both, other order") << QByteArray("o-Ta-Kest Bootloader o-Ri-Kest Bootloader") << 102;
        QTest::newRow("first letter not needed") << QByteArray("xo-Ta-Kest Bootloader") << 101;
        QTest::newRow("letter case matters") << QByteArray("Qo-Ta-Kest bootloader V1.10") << 0;
        QTest::newRow("firmware, not bootloader") << QByteArray("Qo-Ta-Kest V1.01a ready....") << 0;
        // Resource 0 stands for no match, and `names_bootloader` must be false for exactly these
        // rows.
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void banner_picks_image() {
        QFETCH(QByteArray, banner);
        QFETCH(int, resource);
        QCOMPARE(FirmwareImage::resource_for_banner(banner), resource);
        QCOMPARE(FirmwareImage::names_bootloader(banner), resource != 0);
    }

    void payload_length_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("has_length");
        QTest::addColumn<double>("length");
        QTest::addColumn<qint64>("blocks");
        // No payload follows the header in these rows: length and block count come from the length
        // field alone, whatever the file really holds.
        QTest::newRow("built-in length")
            << image_with_length(QByteArray::fromHex("0000d000"), 0) << true << 53248.0 << qint64(416);
        // 0x01020304 is 16909060; divided by 128 that is 132102.03, and the started block counts,
        // hence 132103.
        QTest::newRow("most significant first")
            << image_with_length(QByteArray::fromHex("01020304"), 0) << true << 16909060.0 << qint64(132103);
        QTest::newRow("zero") << image_with_length(QByteArray::fromHex("00000000"), 0) << true << 0.0
                              << qint64(0);
        // 0xc8 is 200 bytes: one full block and 72 bytes of a second.
        QTest::newRow("not a multiple of 128")
            << image_with_length(QByteArray::fromHex("000000c8"), 0) << true << 200.0 << qint64(2);
        // The largest unsigned 32-bit value would turn negative in a signed 32-bit integer; a
        // double holds it exactly.
        QTest::newRow("largest field") << image_with_length(QByteArray::fromHex("ffffffff"), 0) << true
                                       << 4294967295.0 << qint64(33554432);
        // The field takes bytes 12 to 15, so 15 bytes miss its last one. A partial field counts as
        // no length at all, not as a smaller number.
        QTest::newRow("ends inside the length field") << QByteArray(15, '\x01') << false << 0.0 << qint64(0);
        QTest::newRow("empty") << QByteArray() << false << 0.0 << qint64(0);
    }
    void payload_length() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, has_length);
        QFETCH(double, length);
        QFETCH(qint64, blocks);
        const FirmwareImage image(bytes);
        QCOMPARE(image.has_length(), has_length);
        QCOMPARE(image.payload_length(), length);
        QCOMPARE(image.block_count(), blocks);
    }

    // Bytes that are not there are left out: a short header, a short or empty block.
    void short_image_leaves_bytes_out() {
        const FirmwareImage tiny(QByteArray("0123456789"));
        QCOMPARE(tiny.header(), QByteArray("0123456789"));
        QVERIFY(tiny.block(0).isEmpty());
        // The header asks for 53248 bytes but only 300 are there: blocks of 128, 128 and 44. The
        // last is returned short, without padding.
        const FirmwareImage short_payload(image_with_length(QByteArray::fromHex("0000d000"), 300));
        QCOMPARE(short_payload.header().size(), 17);
        QCOMPARE(short_payload.block(128).size(), 128);
        QCOMPARE(short_payload.block(256).size(), 44);
        QVERIFY(short_payload.block(384).isEmpty());
        // 4294967168 is the last block's offset when the length field is ffffffff: (33554432 - 1)
        // * 128. Cut to a signed 32-bit integer it would be -128, so the offset has to stay 64
        // bits wide.
        QVERIFY(short_payload.block(qint64(4294967168)).isEmpty());
    }

    // An image goes to a module only when it is whole, asks for 1 to 1 MiB of payload and carries
    // a version field; a placeholder only when the settings allow it.
    void refusal_data() {
        using R = FirmwareImage::Refusal;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("allow_placeholder");
        QTest::addColumn<R>("refusal");
        QTest::addColumn<QString>("text");  // a part of the reason
        QTest::addColumn<QString>("version");
        const QByteArray sound = sound_image(53248);
        QTest::newRow("sound") << sound << false << R::None << QString() << "V1.01a";
        QTest::newRow("one byte of payload") << sound_image(1) << false << R::None << QString() << "V1.01a";
        // The limit is inclusive: 1048576 bytes pass, and one more is refused further down.
        QTest::newRow("1 MiB of payload")
            << sound_image(1048576) << false << R::None << QString() << "V1.01a";
        // Surplus bytes after the payload are no reason to refuse; only missing ones are.
        QTest::newRow("longer than its length asks")
            << sound + "tail" << false << R::None << QString() << "V1.01a";
        QTest::newRow("built-in, allowed")
            << FirmwareImage::built_in(101).bytes() << true << R::None << QString() << "V1.01a";
        QTest::newRow("cut short at 1,000 bytes")
            << sound.left(1000) << false << R::CutShort << "1000 bytes, its header asks for 53280"
            << "V1.01a";
        QTest::newRow("one byte short")
            << sound.left(sound.size() - 1) << false << R::CutShort << "53279 bytes"
            << "V1.01a";
        // Bytes 12 to 15 of this text are "irmw", read as length 1769106807. The file is also too
        // short and has no version, yet the excessive length is the reason reported, so that check
        // comes before the other two.
        QTest::newRow("35-byte text") << QByteArray("This is no firmware image at all.\r\n") << false
                                      << R::TooLong << "1 MiB" << QString();
        // The version at bytes 4 to 7 is still complete, so it can be shown although the length
        // can't be read.
        QTest::newRow("inside the length field")
            << sound.left(15) << false << R::CutShort << "not even a whole header"
            << "V1.01a";
        QTest::newRow("empty file") << QByteArray() << false << R::CutShort << "0 bytes" << QString();
        QTest::newRow("length 0") << with(sound, 12, QByteArray(4, '\0')) << false << R::NoPayload
                                  << "length field is 0"
                                  << "V1.01a";
        // All 1048577 payload bytes are present, so nothing but the limit can refuse this image.
        QTest::newRow("length 1 MiB + 1")
            << with(sound_image(1048577), 4, "101a") << false << R::TooLong << "1048577"
            << "V1.01a";
        QTest::newRow("length ffffffff")
            << with(sound, 12, QByteArray::fromHex("ffffffff")) << false << R::TooLong << "4294967295"
            << "V1.01a";
        QTest::newRow("version letter first")
            << with(sound, 4, "a101") << false << R::BadVersion << "bytes 4 to 7" << QString();
        QTest::newRow("version of four digits")
            << with(sound, 4, "1012") << false << R::BadVersion << "digit, letter" << QString();
        QTest::newRow("version with a blank")
            << with(sound, 4, "1 1a") << false << R::BadVersion << "version" << QString();
        // The marker fills bytes 17 to 27, between header and payload, so neither `header()` nor
        // `block()` returns it.
        QTest::newRow("placeholder") << with(sound, 17, "PLACEHOLDER") << false << R::Placeholder
                                     << "ALLOW_PLACEHOLDER=1"
                                     << "V1.01a";
        QTest::newRow("placeholder, allowed")
            << with(sound, 17, "PLACEHOLDER") << true << R::None << QString() << "V1.01a";
        QTest::newRow("built-in, not allowed")
            << FirmwareImage::built_in(102).bytes() << false << R::Placeholder << "placeholder"
            << "V1.01a";
    }
    void refusal() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, allow_placeholder);
        QFETCH(FirmwareImage::Refusal, refusal);
        QFETCH(QString, text);
        QFETCH(QString, version);
        const FirmwareImage image(bytes);
        QCOMPARE(image.refusal(allow_placeholder), refusal);
        // Accepted rows expect an empty text, and `contains` is true for an empty string; this
        // line is what proves that no reason is given for them.
        QCOMPARE(image.refusal_text(refusal).isEmpty(), refusal == FirmwareImage::Refusal::None);
        QVERIFY2(image.refusal_text(refusal).contains(text), qPrintable(image.refusal_text(refusal)));
        QCOMPARE(image.version_text(), version);
    }

    void unreadable_file_is_refused() {
        QTemporaryDir dir;
        const FirmwareImage image = FirmwareImage::from_file(dir.filePath(QStringLiteral("gone.bin")));
        // An unreadable file has its own refusal, distinct from the CutShort of an empty file, and
        // allowing placeholders doesn't lift it.
        QCOMPARE(image.refusal(true), FirmwareImage::Refusal::Unreadable);
        QCOMPARE(image.path(), dir.filePath(QStringLiteral("gone.bin")));
        QVERIFY(image.refusal_text(image.refusal(true)).contains(QStringLiteral("cannot be read")));
    }

    void file_dialog_request() {
        const FileDialogRequest request = FirmwareImage::file_request();
        QVERIFY(!request.save);
        QCOMPARE(request.default_ext, QStringLiteral("bin"));
        QCOMPARE(request.filter, QStringLiteral("Firmware (*.bin)|*.bin|Alle Dateien (*.*)|*.*|"));
        QVERIFY(request.title.isEmpty());
        QVERIFY(request.initial_folder.isEmpty());
    }

    void file_source_data() {
        QTest::addColumn<QByteArray>("contents");
        // All 256 values include zero, carriage return and line feed, so a read that stops at a
        // zero or translates line ends would change the contents.
        QByteArray every_value;
        for (int i = 0; i < 256; ++i) every_value.append(char(i));
        QTest::newRow("every byte value") << every_value.repeated(3);
        QTest::newRow("built-in copy") << FirmwareImage::built_in(101).bytes();
        QTest::newRow("empty") << QByteArray();
    }
    void file_source() {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("image.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // QFile buffers writes; without closing, the image could be read before all bytes are on
        // disk.
        file.close();
        ScriptedDialogs dialogs;
        dialogs.file_answers << path;
        const std::optional<FirmwareImage> image = FirmwareImage::from_file_dialog(dialogs);
        // The empty row matters here: choosing an empty file still yields an image, whereas a
        // cancelled dialog yields none.
        QVERIFY(image.has_value());
        QCOMPARE(image->bytes(), contents);
        QCOMPARE(dialogs.file_requests.size(), 1);
        QCOMPARE(dialogs.file_requests[0].default_ext, QStringLiteral("bin"));
    }

    void file_source_cannot_read() {
        QTemporaryDir dir;
        QVERIFY(FirmwareImage::from_file(dir.filePath(QStringLiteral("missing.bin"))).isEmpty());
        QVERIFY(FirmwareImage::from_file(dir.path()).isEmpty());  // a folder
    }

    void file_source_cancelled() {
        ScriptedDialogs dialogs;
        dialogs.file_answers << std::nullopt;
        QVERIFY(!FirmwareImage::from_file_dialog(dialogs).has_value());
    }
};

// Runs without a GUI application, which suffices because the dialogs are scripted.
QTEST_GUILESS_MAIN(TestFirmwareImage)
#include "test_firmware_image.moc"
