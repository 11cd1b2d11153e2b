#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class Transaction;

// Where a ticket's saved weight came from, as its last recorded change says: the indicator
// (through 确认 or F3), the keyboard, or the vehicle's stored tare. A weight that no record
// speaks of (a ticket saved before the program kept them, or one with no weight) has none.
enum class WeightOrigin { None, Scale, Typed, StoredTare };

struct TicketOrigins {
    WeightOrigin gross = WeightOrigin::None;
    WeightOrigin tare = WeightOrigin::None;
    bool operator==(const TicketOrigins &) const = default;
};

namespace weightorigins {

// The origin the weighing log's source names (秤, 手工, 预置); None for anything else.
WeightOrigin fromSource(const QString &source);
// The other way: the source an origin is written as (秤, 手工, 预置); empty for None.
QString sourceOf(WeightOrigin origin);
// What a ticket shows beside a weight of that origin: "手工" for a typed weight, "预置皮重" for
// a stored tare, nothing for a weight from the scale or of no known origin.
QString markOf(WeightOrigin origin);

// The saved weights' origins of ticket `number`.
TicketOrigins ofTicket(Transaction &transaction, const QString &number);
// The same for many tickets, by number; a ticket without any is left out.
QHash<QString, TicketOrigins> ofTickets(Transaction &transaction, const QStringList &numbers);

}  // namespace weightorigins
