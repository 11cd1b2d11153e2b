/*
 * Stores a fixed set of eight tickets through addTicket(), so each one is committed separately,
 * outside the shared transaction, and queries over a date range can be compared with known totals.
 */
#pragma once

#include <QVariantMap>

#include "testdatabase.h"

// Tickets of 2025-11-29 to 2025-12-03, across a month's end, some weighed only once (their net
// weight as the weight rule leaves it). From 2025-11-30 to 2025-12-02:
//   by customer: "" 1/1/0.001, 乙 2/1/9.000, 甲 3/2/22.625
//   by day:      20251130 3/2/21.500, 20251201 2/1/10.125, 20251202 1/1/0.001
inline void addFixtureTickets(TestDatabase &db) {
    struct Ticket {
        const char *number, *customer, *plate, *goods;
        QVariant gross, tare, net;
    };
    // A null QVariant reaches the database as NULL, which marks the weighing that has not taken
    // place.
    const QVariant none;
    // The first and last tickets lie one millisecond outside the three days, to catch a wrong
    // bound. Net is tare minus gross, 22.5 - 10.0 = 12.5; with one weight missing it is -8.0 or
    // 14.0. The sums above leave those out: 甲 has 12.5 + 10.125 = 22.625.
    const Ticket tickets[] = {
        {"20251129235959999", "甲", "豫A11111", "煤", 10.0, 30.0, 20.0},
        {"20251130000000000", "甲", "豫A11111", "煤", 10.0, 22.5, 12.5},
        {"20251130120000000", "乙", "豫B22222", "砂", 5.0, 14.0, 9.0},
        {"20251130150000000", "甲", "豫A11111", "煤", 8.0, none, -8.0},
        {"20251201080000000", "甲", "豫C33333", "砂", 7.0, 17.125, 10.125},
        {"20251201235959999", "乙", "豫B22222", "砂", none, 14.0, 14.0},
        {"20251202090000000", nullptr, "豫A11111", "煤", 3.0, 3.001, 0.001},
        {"20251203000000000", "甲", "豫A11111", "煤", 10.0, 40.0, 30.0},
    };
    for (const Ticket &t : tickets) {
        QVariantMap columns{{QStringLiteral("车号"), QString::fromUtf8(t.plate)},
                            {QStringLiteral("品名"), QString::fromUtf8(t.goods)},
                            {QStringLiteral("毛重"), t.gross},
                            {QStringLiteral("皮重"), t.tare},
                            {QStringLiteral("净重"), t.net}};
        // Without a customer the column is left out of the INSERT, so the table's own default
        // applies.
        if (t.customer)
            columns.insert(QStringLiteral("客户"), QString::fromUtf8(t.customer));
        db.addTicket(QString::fromLatin1(t.number), columns);
    }
}
