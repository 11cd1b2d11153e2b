#pragma once

#include <QString>

class Value;

// How the grids show weights and date-times: a weight with up to three decimals (a stored text
// as it is), a date-time whole, to the second.
QString weightCellText(const Value &value);
QString dateTimeCellText(const Value &value);
