/*
 * Checks a project file against the range each byte may hold and prepares accepted bytes for
 * sending. project_values_read applies the version check, then one rule per key, and stops at the
 * first refusal. Callers must test usable() before they take the bytes, because the keys after a
 * refused one have not been read.
 */
#include "project/project_values.h"

#include <QRegularExpression>

#include "config/checked_write.h"
#include "config/cv_image.h"
#include "platform/ini_file.h"

const std::array<ProjectValueRule, kProjectBytes>& project_value_rules() {
    static const std::array<ProjectValueRule, kProjectBytes> rules = [] {
        // Bytes without an entry below keep the default rule, 0 to 255.
        std::array<ProjectValueRule, kProjectBytes> r{};
        r[CvImage::kBluetoothFlags] = {0, 1, false};
        r[CvImage::kMotorSpeed] = {0, kMotorSpeedMax, false};
        r[CvImage::kLightSpeed] = {kLightSpeedMin, kLightSpeedMax, false};
        r[CvImage::kRoadTrainId] = {1, kRoadTrainEntries, true};
        return r;
    }();
    return rules;
}

QString project_value_allowed(const ProjectValueRule& rule) {
    QString text = QStringLiteral("%1 to %2").arg(rule.min).arg(rule.max);
    if (rule.zero_or_255_as_one) text += QStringLiteral(", 0 or 255");
    return text;
}

QString ProjectValues::refusal() const {
    if (missing) return QStringLiteral("%1 is missing (allowed: %2)").arg(refused_key, allowed);
    // All three texts go into one arg() call, so a "%1" inside the file's value is not replaced in
    // turn.
    return QStringLiteral("%1=%2 is not allowed (allowed: %3)").arg(refused_key, refused_value, allowed);
}

namespace {
bool allowed_value(const QString& text, const ProjectValueRule& rule, int* value) {
    // At most nine digits are taken, so toInt cannot overflow. "+5" and " 5 " match; "-1", "1.5"
    // and an empty text do not.
    static const QRegularExpression kWhole(QStringLiteral("^[ \\t]*\\+?([0-9]{1,9})[ \\t]*$"));
    const QRegularExpressionMatch match = kWhole.match(text);
    if (!match.hasMatch()) return false;
    const int v = match.captured(1).toInt();
    // 0 and 255 are handed on as they stand, not turned into 1 here.
    if (rule.zero_or_255_as_one && (v == 0 || v == 255)) {
        *value = v;
        return true;
    }
    if (v < rule.min || v > rule.max) return false;
    *value = v;
    return true;
}
}  // namespace

ProjectValues project_values_read(const QString& path) {
    ProjectValues result;
    const IniFile file = IniFile::load(path, kProjectMaxBytes);
    result.version =
        project_version_check(file.value(kProjectSection, kProjectVersionKey, kProjectReadCapacity));
    if (result.version != ProjectVersion::Ok) return result;
    const auto& rules = project_value_rules();
    for (int i = 0; i < kProjectBytes; ++i) {
        const QString key = project_cv_key(i);
        const ProjectValueRule& rule = rules[size_t(i)];
        // contains() tells a missing key from an empty value: the first may count as 0, the second
        // is refused. A missing Road-Train ID passes because its rule takes 0.
        if (!file.contains(kProjectCvSection, key)) {
            // A missing key stores 0, which the light-speed slider cannot hold.
            if (rule.min > 0 && !rule.zero_or_255_as_one) {
                result.refused_key = key;
                result.missing = true;
                result.allowed = project_value_allowed(rule);
                return result;
            }
            result.bytes[size_t(i)] = 0;
        } else {
            const QString text = file.value(kProjectCvSection, key, kProjectReadCapacity);
            int value = 0;
            if (!allowed_value(text, rule, &value)) {
                result.refused_key = key;
                result.refused_value = text;
                result.allowed = project_value_allowed(rule);
                return result;
            }
            result.bytes[size_t(i)] = quint8(value);
        }
    }
    return result;
}

QByteArray project_bytes_to_send(const ProjectValues& values) {
    // The length is passed explicitly because a byte of 0 would otherwise end the data like a C
    // string.
    return page_round_trip(QByteArray(reinterpret_cast<const char*>(values.bytes.data()), kProjectBytes));
}
