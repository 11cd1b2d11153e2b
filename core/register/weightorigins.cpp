#include "core/register/weightorigins.h"

#include <algorithm>

#include "core/register/columns.h"
#include "core/register/weighlog.h"
#include "core/schema.h"
#include "data/connection.h"
#include "data/statement.h"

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

QString sourceOf(WeightOrigin origin) {
    switch (origin) {
        case WeightOrigin::Scale:
            return weighlog::FromScale;
        case WeightOrigin::Typed:
            return weighlog::Typed;
        case WeightOrigin::StoredTare:
            return weighlog::StoredTare;
        default:
            return {};
    }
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

namespace {

// Tickets asked for in one statement: few statements for a long list, each well below the
// engines' limits on parameters.
constexpr qsizetype ticketsPerRead = 500;

// One statement for `count` tickets: "?,?,…" as many as there are, each bound to a number.
QString readSql(qsizetype count) {
    QString marks = QStringLiteral("?");
    marks.reserve(count * 2);
    for (qsizetype i = 1; i < count; ++i)
        marks += QStringLiteral(",?");
    return QStringLiteral(
               "SELECT 票号, 列名, 新值, 来源 FROM guobang_log WHERE 票号 IN (%1) "
               "AND 列名 IN ('毛重', '皮重') ORDER BY id")
        .arg(marks);
}

}  // namespace

QHash<QString, TicketOrigins> ofTickets(Transaction &transaction, const QStringList &numbers) {
    QHash<QString, TicketOrigins> origins;
    if (numbers.isEmpty() || !hasTable(transaction.connection(), QStringLiteral("guobang_log"))) {
        transaction.endRead();
        return origins;
    }
    // The log is read a block of tickets at a time through its index on 票号, oldest record
    // first, so that the last record of each weight is the one that stands.
    for (qsizetype first = 0; first < numbers.size(); first += ticketsPerRead) {
        const qsizetype count = std::min(ticketsPerRead, numbers.size() - first);
        Statement log(transaction.connection(), readSql(count));
        for (qsizetype i = 0; i < count; ++i)
            log.bind(int(i + 1), Value(numbers[first + i]));
        while (log.step()) {
            TicketOrigins &ticket = origins[log.value(0, FieldKind::Text).asText()];
            const bool emptied = log.isNull(2) || log.value(2, FieldKind::Text).asText().isEmpty();
            const WeightOrigin origin =
                emptied ? WeightOrigin::None : fromSource(log.value(3, FieldKind::Text).asText());
            (log.value(1, FieldKind::Text).asText() == column::Gross ? ticket.gross : ticket.tare) =
                origin;
        }
    }
    origins.removeIf([](const auto &ticket) { return ticket.value() == TicketOrigins{}; });
    transaction.endRead();
    return origins;
}

}  // namespace weightorigins
