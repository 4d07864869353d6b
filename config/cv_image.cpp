/*
 * Translates between the configuration page's values and the byte image exchanged with the module.
 * cv_image_build fills a zeroed image from the page and the program version; cv_image_show maps an
 * image back onto a copy of the current values and leaves the version bytes unread. The motor
 * speed is text on the page, so motor_speed_byte and txt_cv_validated each turn that text into a
 * number and bound it, by different rules.
 */
#include "config/cv_image.h"

#include <cmath>

#include "common/number_text.h"
#include "common/program_version.h"

QByteArray CvImage::travelling() const {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), kConfigBytes);
}

void CvImage::set_travelling(const QByteArray& data) {
    const int n = int(qMin<qsizetype>(data.size(), kConfigBytes));
    for (int i = 0; i < n; ++i) bytes[size_t(i)] = quint8(data[i]);
}

quint8 motor_speed_byte(const QString& text) {
    const double number = number_from_text(text);
    const qint64 whole = round_half_even(number);
    if (whole < 0) return 0;
    // Only a number too big for a byte becomes 100: 300 gives 100, but 150 is stored as 150.
    if (whole > 255) return quint8(kMotorSpeedMax);
    return quint8(whole);
}

CvImage cv_image_build(const ConfigValues& page, const ProgramVersion& version) {
    CvImage image;  // all 224 bytes 0
    image[CvImage::kVersionMajor] = version.major;
    image[CvImage::kVersionMinor] = version.minor;
    image[CvImage::kVersionPatch] = version.patch;
    image[CvImage::kVersionSuffix] = version.suffix.isEmpty() ? 0 : quint8(version.suffix.at(0).unicode());

    quint8 flags = 0;
    // Bits 4 and 5 are left out because the two option groups below supply them; elements 4 and 5
    // of the array are ignored.
    for (int bit : {0, 1, 2, 3, 6, 7}) {
        if (page.chk_config_1[size_t(bit)]) flags |= quint8(1u << bit);
    }
    if (page.opt_rundumlicht == 1) flags |= CvImage::kBeaconOneFourChannel;
    if (page.opt_lauflicht == 1) flags |= CvImage::kKnightRider;
    image[CvImage::kOptionFlags] = flags;
    image[CvImage::kBluetoothFlags] = page.opt_config_2 == 1 ? CvImage::kBluetoothNearest : 0;
    image[CvImage::kMotorSpeed] = motor_speed_byte(page.txt_cv10);
    image[CvImage::kLightSpeed] = quint8(page.sli_speed);
    image[CvImage::kRoadTrainId] = quint8(page.cmb_roadtrain + 1);
    return image;
}

CvShowResult cv_image_show(const CvImage& image, const ConfigValues& current) {
    CvShowResult result{current, false};
    ConfigValues& v = result.values;
    const quint8 flags = image[CvImage::kOptionFlags];
    for (int bit : {0, 1, 2, 3}) v.chk_config_1[size_t(bit)] = (flags >> bit) & 1;
    v.opt_rundumlicht = (flags & CvImage::kBeaconOneFourChannel) ? 1 : 0;
    v.opt_lauflicht = (flags & CvImage::kKnightRider) ? 1 : 0;
    for (int bit : {6, 7}) v.chk_config_1[size_t(bit)] = (flags >> bit) & 1;
    v.opt_config_2 = (image[CvImage::kBluetoothFlags] & CvImage::kBluetoothNearest) ? 1 : 0;
    v.txt_cv10 = QString::number(image[CvImage::kMotorSpeed]);

    const int speed = image[CvImage::kLightSpeed];
    // Checked before the assignment, so a refusal keeps the current light speed and Road-Train
    // entry, while the flags and motor speed above are already taken over.
    if (speed < kLightSpeedMin || speed > kLightSpeedMax) {
        result.refused = true;
        return result;
    }
    v.sli_speed = speed;

    int id = image[CvImage::kRoadTrainId];
    if (id == 0 || id == 255) id = 1;
    if (id > kRoadTrainEntries) {
        result.refused = true;
        return result;
    }
    // IDs count from 1, list positions from 0: ID 7 selects position 6.
    v.cmb_roadtrain = id - 1;
    return result;
}

QString txt_cv_validated(const QString& text) {
    // Only the leading digits count: a fraction is dropped, not rounded.
    const double number = std::trunc(number_from_text(text));
    if (number < 0) return QStringLiteral("0");
    // Bounding comes before the cast below, since a double beyond the qint64 range must not be
    // converted.
    if (number > kMotorSpeedMax) return QString::number(kMotorSpeedMax);
    return QString::number(qint64(number));
}
