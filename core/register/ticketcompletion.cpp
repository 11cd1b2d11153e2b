/*
 * Tells the entry that completes a ticket from a later correction.
 */
#include "core/register/ticketcompletion.h"

#include "core/register/columns.h"
#include "data/query.h"

bool completesTicket(const Query &tickets, int field) {
    const QString &name = tickets.field(field).name;
    if (name != column::Gross && name != column::Tare)
        return false;
    if (tickets.value(field) == tickets.oldValue(field))
        return false;
    if (tickets.value(column::Gross).isNull() || tickets.value(column::Tare).isNull())
        return false;
    // Stored 毛重 30 with null 皮重: entering 皮重 10 gives true; with both stored, changing 10 to 12
    // gives false.
    return tickets.oldValue(column::Gross).isNull() || tickets.oldValue(column::Tare).isNull();
}
