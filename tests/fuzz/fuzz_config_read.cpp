// The bytes the module sends back to the configuration read (command 0x04): any bytes, any length.
// The reply is judged (timeout text, echo of the command code), its bytes 0..20 go into the image and
// the image is shown as page values, as the read does.
#include <QByteArray>
#include <cstdint>

#include "common/program_version.h"
#include "config/config_transfer.h"
#include "config/cv_image.h"
#include "link/serial_link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    // What command_send(kReadCode, 0, 0) put on the wire after its lead byte.
    const QByteArray command =
        QByteArray(1, SerialLink::kStartByte) + char(ConfigTransfer::kReadCode) + char(0) + char(0);
    // The receive as rs232_in shows it: the timeout text stands for a receive that did not complete.
    const Received received{reply, reply == kTimeoutReply ? ReceiveEnd::TimedOut : ReceiveEnd::Complete};
    const ConfigTransfer::ReadReply judged = ConfigTransfer::read_reply(command, received);
    using Outcome = ConfigTransfer::Outcome;
    if (judged.outcome != Outcome::Done) {
        if (!judged.bytes.isEmpty()) __builtin_trap();
        if ((judged.outcome == Outcome::NoAnswer) != (reply == kTimeoutReply)) __builtin_trap();
        return 0;
    }
    if (reply.isEmpty() || reply.at(0) != char(ConfigTransfer::kReadCode)) __builtin_trap();
    if (judged.bytes != reply.mid(1, CvImage::kConfigBytes)) __builtin_trap();

    // The image starts as the page last built it; the reply overwrites only the travelling bytes.
    ConfigValues page;
    page.txt_cv10 = QStringLiteral("40");
    page.sli_speed = 6;
    CvImage image = cv_image_build(page, ProgramVersion{});
    const CvImage before = image;
    image.set_travelling(judged.bytes);
    for (int i = 0; i < CvImage::kSize; ++i) {
        const bool taken = i < judged.bytes.size();
        if (image[i] != (taken ? quint8(judged.bytes[i]) : before[i])) __builtin_trap();
    }

    const CvShowResult shown = cv_image_show(image, page);
    const ConfigValues& v = shown.values;
    // Whatever the module sent, the page only ever holds values its controls can show.
    if (v.sli_speed < kLightSpeedMin || v.sli_speed > kLightSpeedMax) __builtin_trap();
    if (v.cmb_roadtrain < 0 || v.cmb_roadtrain >= kRoadTrainEntries) __builtin_trap();
    if (v.opt_rundumlicht < 0 || v.opt_rundumlicht > 1 || v.opt_lauflicht < 0 || v.opt_lauflicht > 1)
        __builtin_trap();
    if (v.txt_cv10 != QString::number(image[CvImage::kMotorSpeed])) __builtin_trap();
    const int speed = image[CvImage::kLightSpeed];
    const bool speed_ok = speed >= kLightSpeedMin && speed <= kLightSpeedMax;
    if (speed_ok && v.sli_speed != speed) __builtin_trap();
    if (!speed_ok && !shown.refused) __builtin_trap();
    (void)txt_cv_validated(v.txt_cv10);
    // A shown image built again gives the module's bytes back (Road-Train ID 0 and 255 read as 1).
    if (!shown.refused) {
        const CvImage rebuilt = cv_image_build(v, ProgramVersion{});
        const int id = image[CvImage::kRoadTrainId];
        if (rebuilt[CvImage::kOptionFlags] != image[CvImage::kOptionFlags] ||
            rebuilt[CvImage::kBluetoothFlags] !=
                (image[CvImage::kBluetoothFlags] & CvImage::kBluetoothNearest) ||
            rebuilt[CvImage::kMotorSpeed] != image[CvImage::kMotorSpeed] ||
            rebuilt[CvImage::kLightSpeed] != image[CvImage::kLightSpeed] ||
            rebuilt[CvImage::kRoadTrainId] != ((id == 0 || id == 255) ? 1 : id))
            __builtin_trap();
    }
    return 0;
}
