#include "config/checked_write.h"

#include <functional>

#include "common/program_version.h"

namespace {
quint8 byte_at(const QByteArray& bytes, int i) {
    return i < bytes.size() ? quint8(bytes[i]) : 0;
}

QString on_off(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

struct Setting {
    QString name;
    std::function<QString(const QByteArray&)> value;
};

QList<Setting> page_settings() {
    auto bit = [](int byte, int bit) {
        return [byte, bit](const QByteArray& b) { return on_off((byte_at(b, byte) >> bit) & 1); };
    };
    QList<Setting> list;
    for (int servo = 0; servo < 4; ++servo)
        list.append({QStringLiteral("servo %1 neutral on signal loss").arg(servo + 1),
                     bit(CvImage::kOptionFlags, servo)});
    list.append({QStringLiteral("beacons"), [](const QByteArray& b) {
                     return (byte_at(b, CvImage::kOptionFlags) & CvImage::kBeaconOneFourChannel)
                                ? QStringLiteral("one 4-channel")
                                : QStringLiteral("four 1-channel");
                 }});
    list.append({QStringLiteral("chaser"), [](const QByteArray& b) {
                     return (byte_at(b, CvImage::kOptionFlags) & CvImage::kKnightRider)
                                ? QStringLiteral("Knight Rider")
                                : QStringLiteral("normal");
                 }});
    list.append({QStringLiteral("magnet sensor"), bit(CvImage::kOptionFlags, 6)});
    list.append({QStringLiteral("light functions on outputs 13-16"), bit(CvImage::kOptionFlags, 7)});
    list.append({QStringLiteral("Bluetooth connects to"), [](const QByteArray& b) {
                     return (byte_at(b, CvImage::kBluetoothFlags) & CvImage::kBluetoothNearest)
                                ? QStringLiteral("the nearest module")
                                : QStringLiteral("the module connected last");
                 }});
    auto number = [](int byte) {
        return [byte](const QByteArray& b) { return QString::number(byte_at(b, byte)); };
    };
    list.append({QStringLiteral("motor speed %"), number(CvImage::kMotorSpeed)});
    list.append({QStringLiteral("light speed"), number(CvImage::kLightSpeed)});
    list.append({QStringLiteral("Road-Train ID"), number(CvImage::kRoadTrainId)});
    return list;
}

}  // namespace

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
    return d.setting + QStringLiteral(": ") + d.module + QStringLiteral(" → ") + d.page;
}

int read_back_mismatch(const QByteArray& sent, const QByteArray& read_back) {
    for (int i : {CvImage::kOptionFlags, CvImage::kBluetoothFlags, CvImage::kMotorSpeed, CvImage::kLightSpeed,
                  CvImage::kRoadTrainId}) {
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
        if (shown.refused) {
            const int speed = image[CvImage::kLightSpeed];
            *refused_byte = (speed < kLightSpeedMin || speed > kLightSpeedMax) ? CvImage::kLightSpeed
                                                                               : CvImage::kRoadTrainId;
        }
    }
    return cv_image_build(shown.values, ProgramVersion{}).travelling();
}
