#include "core/register/ticketrow.h"

#include "core/register/columns.h"
#include "data/query.h"

int rowOfTicket(const Query &list, int row, const Value &number) {
    if (!list.isActive())
        return -1;
    const int key = list.requireField(column::Number);
    if (row >= 0 && row < list.rowCount() && list.valueAt(row, key) == number)
        return row;
    if (number.isNull())
        return -1;
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.valueAt(r, key) == number)
            return r;
    return -1;
}
