/*
 * Strips mnemonic markers and line breaks from captions; both functions build a new string and
 * leave the caller's as it was.
 */
#include "app/captions.h"

QString without_mnemonic(const QString& caption) {
    QString plain;
    plain.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                plain.append(QLatin1Char('&'));
                ++i;
            }
            continue;
        }
        plain.append(caption[i]);
    }
    return plain;
}

QString one_line(const QString& caption) {
    QString line = caption;
    // The pair goes first; otherwise CR LF would become two blanks instead of one.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}
