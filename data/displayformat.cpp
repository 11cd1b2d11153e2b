/*
 * Rounds the number's magnitude, trims its fixed-point text and puts the sign back last.
 */
#include "data/displayformat.h"

#include <cmath>

QString formatHashDecimals(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(std::fabs(value) * scale) / scale;
    // At three decimals -0.0004 rounds to zero and returns here, without a minus sign.
    if (rounded == 0)
        return QStringLiteral("0");
    QString text = QString::number(rounded, 'f', decimals);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text.startsWith(QLatin1String("0.")))
        text.remove(0, 1);
    return value < 0 ? u'-' + text : text;
}
