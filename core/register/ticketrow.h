#pragma once

#include "data/value.h"

class Query;

// The row of the ticket list that now holds the ticket numbered `number`, which was at `row`
// when it was last seen: that row when it still holds it, else the first row that does; -1
// when the ticket has left the list (or the list is closed). A ticket without a number is found
// only at its own row.
int rowOfTicket(const Query &list, int row, const Value &number);
