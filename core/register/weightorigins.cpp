#include "core/register/weightorigins.h"

#include "core/register/columns.h"
#include "core/register/weighlog.h"
#include "core/schema.h"
#include "data/connection.h"
#include "data/query.h"

namespace weightorigins {

WeightOrigin fromSource(const QString &source) {
    if (source == weighlog::FromScale)
        return WeightOrigin::Scale;
    if (source == weighlog::Typed)
        return WeightOrigin::Typed;
    if (source == weighlog::StoredTare)
        return WeightOrigin::StoredTare;
    return WeightOrigin::None;
}

QString markOf(WeightOrigin origin) {
    switch (origin) {
        case WeightOrigin::Typed:
            return QStringLiteral("手工");
        case WeightOrigin::StoredTare:
            return QStringLiteral("预置皮重");
        default:
            return {};
    }
}

TicketOrigins ofTicket(Transaction &transaction, const QString &number) {
    return ofTickets(transaction, {number}).value(number);
}

QHash<QString, TicketOrigins> ofTickets(Transaction &transaction, const QStringList &numbers) {
    QHash<QString, TicketOrigins> origins;
    if (numbers.isEmpty() || !hasTable(transaction.connection(), QStringLiteral("guobang_log"))) {
        transaction.endRead();
        return origins;
    }
    // The log is read ticket by ticket through its index, oldest record first, so the last
    // record of each weight is the one that stands.
    Query log(transaction);
    log.setSql(
        QStringLiteral("SELECT 列名, 新值, 来源 FROM guobang_log WHERE 票号 = :ticket "
                       "AND 列名 IN ('毛重', '皮重') ORDER BY id"));
    for (const QString &number : numbers) {
        log.setParam(QStringLiteral("ticket"), Value(number));
        log.open();
        TicketOrigins ticket;
        for (int row = 0; row < log.rowCount(); ++row) {
            const QString name = log.valueAt(row, 0).asText();
            const bool emptied = log.valueAt(row, 1).asText().isEmpty();
            const WeightOrigin origin =
                emptied ? WeightOrigin::None : fromSource(log.valueAt(row, 2).asText());
            (name == column::Gross ? ticket.gross : ticket.tare) = origin;
        }
        log.close();
        if (ticket != TicketOrigins{})
            origins.insert(number, ticket);
    }
    transaction.endRead();
    return origins;
}

}  // namespace weightorigins
