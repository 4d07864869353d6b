#pragma once

#include <QString>
#include <QtGlobal>

// The number texts of the diagnostics page. Decimal numbers are rounded in decimal (half away from
// zero) and written with `decimal_point`, the separator of the user's locale.

// The decimal separator of the user's locale.
QString locale_decimal_point();

// Pulse width byte (10 us units) as milliseconds "0.000 ms".
QString servo_text(quint8 value, const QString& decimal_point);
// Motor speed as a signed decimal (128..255 are negative).
QString speed_text(quint8 value);
// Signed 8-bit percent "##0 %".
QString pwm_text(quint8 value);
// Unsigned percent "##0 %".
QString brake_pwm_text(quint8 value);
// Motor current, 0.125 A per unit, "0.00 A".
QString motor_current_text(quint8 value, const QString& decimal_point);
// Output current, 0.073 A per unit, "0.00 A".
QString output_current_text(quint8 value, const QString& decimal_point);
// Recording time of frame `index` at the nominal 20 frames a second, "000.0 s".
QString frame_time_text(quint32 index, const QString& decimal_point);

// A value given in thousandths, written with `decimals` (1..3) decimals, rounded half away from
// zero, at least `integer_digits` digits before the separator.
QString fixed_text(qint64 thousandths, int decimals, int integer_digits, const QString& decimal_point);
