/*
 * Builds the display's texts from raw field values, using integer arithmetic throughout so that no
 * binary floating-point error can shift a rounded digit. Values are first scaled to whole
 * hundredths, thousandths or tenths, rounded by round_half_away() where needed, and then split
 * into digits by decimal_text(); the functions above these add units. format_fields() applies them
 * to a chosen set of fields and keeps the other texts, while format() fills a fresh set
 * completely.
 */
#include "diagnostics/values/display_format.h"

// Adds half a denominator before the truncating division, with both sides doubled so that an odd
// denominator loses nothing: 365 / 10 gives (730 + 10) / 20 = 37. Working on the magnitude makes
// negative values mirror positive ones, so -365 / 10 gives -37.
qint64 round_half_away(qint64 numerator, qint64 denominator) {
    const qint64 magnitude = (qAbs(numerator) * 2 + denominator) / (denominator * 2);
    return numerator < 0 ? -magnitude : magnitude;
}

QString decimal_text(qint64 units, int decimals, int integer_digits, const QString& decimal_point) {
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const qint64 magnitude = qAbs(units);
    // Padding only adds zeros on the left; a number with more digits than asked for is written in
    // full.
    QString text = QString::number(magnitude / scale).rightJustified(integer_digits, QLatin1Char('0'));
    if (decimals > 0)
        text += decimal_point + QString::number(magnitude % scale).rightJustified(decimals, QLatin1Char('0'));
    // The sign is taken from `units` and added last, because the integer part may be 0 and because
    // padding must not come before it: -5 with two decimals gives "-0.05".
    if (units < 0) text.prepend(QLatin1Char('-'));
    return text;
}

// A raw 150 becomes 1500 thousandths and is written "1.500".
QString servo_number(quint8 value, const QString& decimal_point) {
    return decimal_text(qint64(value) * 10, 3, 1, decimal_point);  // 10 us units = thousandths of a ms
}

QString current_number(int centiamps, const QString& decimal_point) {
    return decimal_text(centiamps, 2, 1, decimal_point);
}

QString firmware_text(const std::array<char, 4>& firmware) {
    // The uchar cast keeps bytes from 0x80 up from turning negative where char is signed; each
    // byte becomes the Latin-1 character of that code.
    QString text = QChar(uchar(firmware[0]));
    text += QLatin1Char('.');
    for (size_t i = 1; i < firmware.size(); ++i) text += QChar(uchar(firmware[i]));
    return text;
}

QString speed_text(quint8 value) {
    if (value < 128) return QString::number(value);
    // Takes the raw byte as two's complement: 255 gives "-1" and 128 gives "-128".
    return QLatin1Char('-') + QString::number(256 - value);
}

QString data_text(const std::array<quint8, DiagnosticValues::kData>& data) {
    QString text;
    // 30 values of 4 characters and two line breaks of 2 make 124, so the text grows without
    // reallocating.
    text.reserve(130);
    for (size_t i = 0; i < data.size(); ++i) {
        text += QString::number(data[i]).rightJustified(3, QLatin1Char('0')) + QLatin1Char(' ');
        // Breaks after the 10th and 20th value only; each line keeps its trailing space and the
        // last one has no line end.
        if (i == 9 || i == 19) text += QStringLiteral("\r\n");
    }
    return text;
}

QString servo_text(quint8 value, const QString& decimal_point) {
    return servo_number(value, decimal_point) + QStringLiteral(" ms");
}

QString pwm_text(quint8 value) {
    return QString::number(qint8(value)) + QStringLiteral(" %");
}

QString brake_pwm_text(quint8 value) {
    return QString::number(value) + QStringLiteral(" %");
}

QString motor_current_text(quint8 value, const QString& decimal_point) {
    // Goes through DiagnosticValues so that the rounding is the one used for whole frames.
    DiagnosticValues v;
    v.motor_current = value;
    return current_number(v.motor_current_centiamps(), decimal_point) + QStringLiteral(" A");
}

QString output_current_text(quint8 value, const QString& decimal_point) {
    DiagnosticValues v;
    v.output_current = value;
    return current_number(v.output_current_centiamps(), decimal_point) + QStringLiteral(" A");
}

QString frame_time_text(quint32 index, const QString& decimal_point) {
    // Widened before multiplying, since a large 32-bit index times 50 would wrap.
    return seconds_text(qint64(index) * 50, decimal_point);  // 1/20 s = 50 ms a frame
}

QString seconds_text(qint64 ms, const QString& decimal_point) {
    // Rounds to tenths: 1250 ms becomes 13 and is written "001.3 s". From 1000 s on the integer
    // part simply gets wider.
    return decimal_text(round_half_away(ms, 100), 1, 3, decimal_point) + QStringLiteral(" s");
}

DisplayTexts format(const DiagnosticValues& v, const QLocale& locale) {
    DisplayTexts t;
    format_fields(v, kAllDisplayFields, locale.decimalPoint(), t);
    return t;
}

// Suited to the mask from changed_fields(), so that only differing texts are rebuilt. Outputs and
// Inputs may be set in the mask but have no text here.
void format_fields(const DiagnosticValues& v, DisplayFields fields, const QString& point, DisplayTexts& t) {
    // A field the values have not reached has an empty text.
    const auto wanted = [&](DisplayField field, QString& text) {
        // An unselected field is left untouched, while a selected one the values have not reached
        // is cleared, so no stale text remains.
        if (!(fields & field_bit(field))) return false;
        if (v.has(field)) return true;
        text.clear();
        return false;
    };
    for (int i = 0; i < DiagnosticValues::kServos; ++i)
        if (wanted(DisplayField(int(DisplayField::Servo1) + i), t.servo[size_t(i)]))
            t.servo[size_t(i)] = servo_text(v.servo[size_t(i)], point);
    if (wanted(DisplayField::Speed, t.speed)) t.speed = speed_text(quint8(v.speed));
    if (wanted(DisplayField::Pwm, t.pwm)) t.pwm = pwm_text(quint8(v.pwm));
    if (wanted(DisplayField::BrakePwm, t.brake_pwm)) t.brake_pwm = brake_pwm_text(v.brake_pwm);
    if (wanted(DisplayField::MotorCurrent, t.motor_current))
        t.motor_current = current_number(v.motor_current_centiamps(), point) + QStringLiteral(" A");
    if (wanted(DisplayField::Firmware, t.firmware)) t.firmware = firmware_text(v.firmware);
    if (wanted(DisplayField::ErrorCode, t.error_code)) t.error_code = QString::number(v.error_code);
    if (wanted(DisplayField::OutputCurrent, t.output_current))
        t.output_current = current_number(v.output_current_centiamps(), point) + QStringLiteral(" A");
    if (wanted(DisplayField::RoadTrainId, t.road_train_id))
        t.road_train_id = QString::number(v.road_train_id);
    if (wanted(DisplayField::Data, t.data)) t.data = data_text(v.data);
}
