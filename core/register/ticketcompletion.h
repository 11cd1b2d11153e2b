#pragma once

class Query;

// A ticket is complete once it has both weights. True when the assignment to `field` of the
// current ticket just completed it: 毛重 or 皮重 was taken (the weight rules refuse a bad one by
// putting the old value back) and the ticket as stored lacked one of the two.
bool completesTicket(const Query &tickets, int field);
