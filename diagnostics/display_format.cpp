/*
 * Turns raw module bytes and frame indexes into number texts, with a unit where there is one. The
 * decimal texts scale their input to whole thousandths and share fixed_text, which rounds in
 * integers, so no binary fraction can shift a digit.
 */
#include "diagnostics/display_format.h"

#include <QLocale>

QString locale_decimal_point() {
    return QLocale().decimalPoint();
}

QString fixed_text(qint64 thousandths, int decimals, int integer_digits, const QString& decimal_point) {
    const bool negative = thousandths < 0;
    qint64 magnitude = negative ? -thousandths : thousandths;
    qint64 divisor = 1;
    for (int i = decimals; i < 3; ++i) divisor *= 10;
    // Motor current byte 3 is 375 thousandths; with 2 decimals the divisor is 10, and (375 + 5) /
    // 10 = 38 gives "0.38".
    magnitude = (magnitude + divisor / 2) / divisor;  // half away from zero
    qint64 unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    QString text = QString::number(magnitude / unit).rightJustified(integer_digits, QLatin1Char('0'));
    text += decimal_point + QString::number(magnitude % unit).rightJustified(decimals, QLatin1Char('0'));
    // The sign returns only after rounding: -4 thousandths at 2 decimals become "0.00", not
    // "-0.00".
    if (negative && magnitude != 0) text.prepend(QLatin1Char('-'));
    return text;
}

QString servo_text(quint8 value, const QString& decimal_point) {
    return fixed_text(qint64(value) * 10, 3, 1, decimal_point) + QStringLiteral(" ms");
}

QString speed_text(quint8 value) {
    if (value < 128) return QString::number(value);
    // Two's complement by hand: 255 gives -1, 128 gives -128.
    return QLatin1Char('-') + QString::number(256 - value);
}

QString pwm_text(quint8 value) {
    return QString::number(qint8(value)) + QStringLiteral(" %");
}

QString brake_pwm_text(quint8 value) {
    return QString::number(value) + QStringLiteral(" %");
}

QString motor_current_text(quint8 value, const QString& decimal_point) {
    return fixed_text(qint64(value) * 125, 2, 1, decimal_point) + QStringLiteral(" A");
}

QString output_current_text(quint8 value, const QString& decimal_point) {
    return fixed_text(qint64(value) * 73, 2, 1, decimal_point) + QStringLiteral(" A");
}

QString frame_time_text(quint32 index, const QString& decimal_point) {
    // index / 20 seconds = index * 50 thousandths
    return fixed_text(qint64(index) * 50, 1, 3, decimal_point) + QStringLiteral(" s");
}
