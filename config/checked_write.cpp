/*
 * Decides what counts as a difference between two configuration images, in two separate ways. For
 * the user, config_differences() turns both byte arrays into display texts through one table of
 * settings and compares the texts, and config_difference_line() formats each result. For checking
 * a write, read_back_mismatch() compares the raw bytes the module keeps. page_round_trip() runs
 * bytes through the page's show and build steps without any widgets, starting from
 * fresh_page_values().
 */
#include "config/checked_write.h"

#include <QCoreApplication>
#include <functional>

#include "common/program_version.h"

namespace {
// An index past the end reads as 0, so a short array compares as if padded with zeros. The cast
// keeps large values positive: 0xC8 becomes 200, not -56. A negative index is not caught.
quint8 byte_at(const QByteArray& bytes, int i) {
    return i < bytes.size() ? quint8(bytes[i]) : 0;
}

// The names and values read in the window's language where a translator is installed (the window's
// preview); the command line installs none and prints them in English.
QString translated(const char* text) {
    // The context must stay equal to the one in the QT_TRANSLATE_NOOP marks, or the lookup finds
    // no translation and returns the English source text.
    return QCoreApplication::translate("ConfigDifference", text);
}

QString on_off(bool on) {
    return on ? translated(QT_TRANSLATE_NOOP("ConfigDifference", "on"))
              : translated(QT_TRANSLATE_NOOP("ConfigDifference", "off"));
}

struct Setting {
    QString name;
    std::function<QString(const QByteArray&)> value;
};

// The list is built anew on each call, so the names follow the translator installed at that
// moment. Its order is the order of the reported differences.
QList<Setting> page_settings() {
    auto bit = [](int byte, int bit) {
        // Both numbers are captured by value because the inner function outlives this call inside
        // the returned list.
        return [byte, bit](const QByteArray& b) { return on_off((byte_at(b, byte) >> bit) & 1); };
    };
    QList<Setting> list;
    for (int servo = 0; servo < 4; ++servo)
        list.append({translated(QT_TRANSLATE_NOOP("ConfigDifference", "servo %1 neutral on signal loss"))
                         .arg(servo + 1),
                     bit(CvImage::kOptionFlags, servo)});
    list.append({translated(QT_TRANSLATE_NOOP("ConfigDifference", "beacons")), [](const QByteArray& b) {
                     return (byte_at(b, CvImage::kOptionFlags) & CvImage::kBeaconOneFourChannel)
                                ? translated(QT_TRANSLATE_NOOP("ConfigDifference", "one 4-channel"))
                                : translated(QT_TRANSLATE_NOOP("ConfigDifference", "four 1-channel"));
                 }});
    list.append({translated(QT_TRANSLATE_NOOP("ConfigDifference", "chaser")), [](const QByteArray& b) {
                     return (byte_at(b, CvImage::kOptionFlags) & CvImage::kKnightRider)
                                ? translated(QT_TRANSLATE_NOOP("ConfigDifference", "Knight Rider"))
                                : translated(QT_TRANSLATE_NOOP("ConfigDifference", "normal"));
                 }});
    list.append(
        {translated(QT_TRANSLATE_NOOP("ConfigDifference", "magnet sensor")), bit(CvImage::kOptionFlags, 6)});
    list.append({translated(QT_TRANSLATE_NOOP("ConfigDifference", "light functions on outputs 13-16")),
                 bit(CvImage::kOptionFlags, 7)});
    list.append(
        {translated(QT_TRANSLATE_NOOP("ConfigDifference", "Bluetooth connects to")), [](const QByteArray& b) {
             return (byte_at(b, CvImage::kBluetoothFlags) & CvImage::kBluetoothNearest)
                        ? translated(QT_TRANSLATE_NOOP("ConfigDifference", "the nearest module"))
                        : translated(QT_TRANSLATE_NOOP("ConfigDifference", "the module connected last"));
         }});
    auto number = [](int byte) {
        return [byte](const QByteArray& b) { return QString::number(byte_at(b, byte)); };
    };
    list.append(
        {translated(QT_TRANSLATE_NOOP("ConfigDifference", "motor speed %")), number(CvImage::kMotorSpeed)});
    list.append(
        {translated(QT_TRANSLATE_NOOP("ConfigDifference", "light speed")), number(CvImage::kLightSpeed)});
    list.append(
        {translated(QT_TRANSLATE_NOOP("ConfigDifference", "Road-Train ID")), number(CvImage::kRoadTrainId)});
    return list;
}

}  // namespace

// Comparing texts instead of bytes leaves out what the page does not show: if byte 7 differs only
// in bits other than kBluetoothNearest, both sides read the same and nothing is listed.
QList<ConfigDifference> config_differences(const QByteArray& module, const QByteArray& page) {
    QList<ConfigDifference> result;
    for (const Setting& s : page_settings()) {
        const QString a = s.value(module);
        const QString b = s.value(page);
        if (a != b) result.append({s.name, a, b});
    }
    return result;
}

QString config_difference_line(const ConfigDifference& d) {
    // The three-argument arg() fills all places in one pass, so a percent sign inside a setting's
    // name is not taken for a marker.
    return translated(QT_TRANSLATE_NOOP("ConfigDifference", "%1: %2 → %3")).arg(d.setting, d.module, d.page);
}

int read_back_mismatch(const QByteArray& sent, const QByteArray& read_back) {
    for (int i : {CvImage::kOptionFlags, CvImage::kBluetoothFlags, CvImage::kMotorSpeed, CvImage::kLightSpeed,
                  CvImage::kRoadTrainId}) {
        // Only one bit of this byte is stored, so the others are masked out: 0x01 sent and 0x81
        // read back count as equal.
        const quint8 mask = i == CvImage::kBluetoothFlags ? CvImage::kBluetoothNearest : 0xFF;
        if ((byte_at(sent, i) & mask) != (byte_at(read_back, i) & mask)) return i;
    }
    return -1;
}

ConfigValues fresh_page_values() {
    ConfigValues v;
    for (int servo : {0, 1, 2, 3}) v.chk_config_1[size_t(servo)] = true;
    v.txt_cv10 = QStringLiteral("40");
    v.sli_speed = 6;
    return v;
}

QByteArray page_round_trip(const QByteArray& bytes, int* refused_byte) {
    CvImage image;
    image.set_travelling(bytes);
    const CvShowResult shown = cv_image_show(image, fresh_page_values());
    if (refused_byte) {
        *refused_byte = -1;
        // The refusal names no byte, so it is worked out from the light speed; if that is in
        // range, the Road-Train ID must be the cause. With both out of range, the light speed is
        // reported.
        if (shown.refused) {
            const int speed = image[CvImage::kLightSpeed];
            *refused_byte = (speed < kLightSpeedMin || speed > kLightSpeedMax) ? CvImage::kLightSpeed
                                                                               : CvImage::kRoadTrainId;
        }
    }
    return cv_image_build(shown.values, ProgramVersion{}).travelling();
}
