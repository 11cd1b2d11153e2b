#pragma once

#include <QString>

// A number in the numeric display format "#.###": digit placeholders only, so no leading
// zero before the point (0.5 shows ".5"), at most three decimals, no trailing zeros.
// Zero shows "0" so that a weighed zero is told apart from an empty weight.
QString formatHashDecimals(double value, int decimals = 3);
