#pragma once

#include <QString>

#include "data/querymodel.h"

struct FieldDef;
class Value;

// How the grids show weights and date-times: a weight with up to three decimals (a stored text
// as it is), a date-time whole, to the second.
QString weightCellText(const Value &value);
QString dateTimeCellText(const Value &value);

// How a ticket's field shows its values, in the register's grid and on the printed ticket
// alike: the weights and the weighing times as above; none for a field shown as its own text.
QueryModel::DisplayFormat ticketCellFormat(const QString &fieldName);
// A ticket's value of the field, formatted once by those rules.
QString ticketCellText(const FieldDef &field, const Value &value);
