#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <array>

#include "diagnostics/values/diagnostic_values.h"

// The texts of the diagnostics display. Decimal numbers are rounded in decimal, half away from zero
// (0.125 -> "0.13", 5 x 0.073 = 0.365 -> "0.37"), and written with the locale's decimal separator;
// files use QLocale::c().

// numerator / denominator rounded half away from zero (denominator > 0).
qint64 round_half_away(qint64 numerator, qint64 denominator);

// `units` hundredths/thousandths (10^-decimals) written with `decimals` decimals and at least
// `integer_digits` digits before the separator.
QString decimal_text(qint64 units, int decimals, int integer_digits, const QString& decimal_point);

// The numbers without their units.
QString servo_number(quint8 value, const QString& decimal_point);     // "1.500" (ms)
QString current_number(int centiamps, const QString& decimal_point);  // "0.13" (A)
QString firmware_text(const std::array<char, 4>& firmware);           // "1.01a"
QString speed_text(quint8 value);  // signed decimal (128..255 are negative)
QString data_text(const std::array<quint8, DiagnosticValues::kData>& data);  // 3 lines of "000 "

// The display's texts with their units.
QString servo_text(quint8 value, const QString& decimal_point);           // "1.500 ms"
QString pwm_text(quint8 value);                                           // signed "##0 %"
QString brake_pwm_text(quint8 value);                                     // "##0 %"
QString motor_current_text(quint8 value, const QString& decimal_point);   // 0.125 A units, "0.00 A"
QString output_current_text(quint8 value, const QString& decimal_point);  // 0.073 A units, "0.00 A"

// Recording time of frame `index` at the nominal 20 frames a second, "000.0 s".
QString frame_time_text(quint32 index, const QString& decimal_point);
// A time in milliseconds as "000.0 s".
QString seconds_text(qint64 ms, const QString& decimal_point);

// The number texts of the display for one set of values. Fields the values have not reached are
// empty texts, as the page's boxes are before anything was shown. Outputs and inputs are shown by
// colour and read from the values themselves.
struct DisplayTexts {
    std::array<QString, DiagnosticValues::kServos> servo;
    QString speed;
    QString pwm;
    QString brake_pwm;
    QString motor_current;
    QString firmware;
    QString error_code;
    QString output_current;
    QString road_train_id;
    QString data;  // lines separated by CR LF
};

DisplayTexts format(const DiagnosticValues& values, const QLocale& locale = QLocale());
// Formats only `fields` of `values` into `texts` (the others keep their texts); `decimal_point` is
// the locale's.
void format_fields(const DiagnosticValues& values, DisplayFields fields, const QString& decimal_point,
                   DisplayTexts& texts);
