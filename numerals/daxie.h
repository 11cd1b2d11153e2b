#pragma once

#include <QString>
#include <QtGlobal>

// Writes the number in `text` in Chinese capital numerals (大写): the integer part with the
// place units 拾 佰 仟 and the group units 万 亿, then 点 and the fraction digit by digit, and
// 负 in front of a negative value. Zero and values out of range give 零.
// Throws ConversionError for a text that is not a number, and for a value that its
// 15-digit general form writes with an exponent (below 0.00001 or from 10^15 on).
QString daxie(const QString &text);
// The same for a fixed-point number in units of 1/10000 (Value's decimals, as the net weight
// is computed): what the text version writes for that number's text.
QString daxie(qint64 decimalUnits);
