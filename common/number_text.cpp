/*
 * Reads a leading decimal number from text and rounds it to a 64-bit integer, independent of the
 * system's locale. The parser knows only the point, so a text with a decimal comma must pass
 * through the normaliser first, otherwise "2,5" reads as 2.
 */
#include "common/number_text.h"

#include <cmath>
#include <limits>

double number_from_text(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    double value = 0.0;
    double scale = 0.0;  // 0 until a decimal point has been seen
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            const int digit = c.unicode() - '0';
            if (scale == 0.0) {
                value = value * 10.0 + digit;
            } else {
                // For "1.25" the point sets scale to 1; then 2 adds 2 * 0.1 and 5 adds 5 * 0.01.
                scale /= 10.0;
                value += digit * scale;
            }
        } else if (c == QLatin1Char('.') && scale == 0.0) {
            scale = 1.0;
        } else {
            break;
        }
    }
    return negative ? -value : value;
}

qint64 round_half_even(double value) {
    if (!std::isfinite(value)) return 0;
    const double r = std::nearbyint(value);  // default rounding mode: to nearest, ties to even
    // Converting a double outside qint64's range is undefined, so values from 9.2e18 up, just
    // below 2^63, saturate instead.
    if (r >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (r <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(r);
}

qint64 whole_number_from_text(QStringView text) {
    return round_half_even(number_from_text(text));
}

QString& normalise_decimal_point(QString& text) {
    if (text.isEmpty()) text = QStringLiteral("0");
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    return text;
}
