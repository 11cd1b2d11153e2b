#include "core/register/weighlog.h"

#include "core/schema.h"
#include "core/tables.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/query.h"
#include "data/statement.h"

namespace weighlog {

namespace {

const QString table = QStringLiteral("guobang_log");

// Stores an absent value as NULL, so that it is not kept as an empty text.
Value textOrNull(const QString &text) {
    return text.isEmpty() ? Value() : Value(text);
}

}  // namespace

void addTableIfMissing(Transaction &transaction) {
    // Read-only or locked: the first save that records something makes the table.
    ::addTableIfMissing(transaction, table, tables::sqliteSql(tables::named(table)));
}

void write(Connection &connection, const Entry &entry) {
    if (!hasTable(connection, table))
        connection.execute(tables::sqliteSql(tables::named(table)));
    Statement insert(
        connection, QStringLiteral("INSERT INTO guobang_log (票号, 列名, 旧值, 新值, 来源, 操作员, "
                                   "时间) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    insert.bind(1, Value(entry.ticket));
    insert.bind(2, Value(entry.column));
    insert.bind(3, textOrNull(entry.oldValue));
    insert.bind(4, textOrNull(entry.newValue));
    insert.bind(5, Value(entry.source));
    insert.bind(6, textOrNull(entry.operatorName));
    insert.bind(7, Value::dateTime(entry.time));
    insert.execute();
}

std::vector<Entry> read(Transaction &transaction, const QString &ticket) {
    std::vector<Entry> entries;
    // Tested first, since a select on a missing table would fail. No query follows here, so the
    // read is ended before returning.
    if (!hasTable(transaction.connection(), table)) {
        transaction.endRead();
        return entries;
    }
    Query log(transaction);
    log.setSql(
        QStringLiteral("SELECT 票号, 列名, 旧值, 新值, 来源, 操作员, 时间 FROM guobang_log "
                       "WHERE 票号 = :ticket ORDER BY id"));
    log.setParam(QStringLiteral("ticket"), Value(ticket));
    log.open();
    for (int row = 0; row < log.rowCount(); ++row) {
        const auto text = [&](int field) {
            return log.field(field).textOf(log.valueAt(row, field));
        };
        // A time that does not come back as a date and time gives an invalid QDateTime; the entry
        // itself is still listed. The braces below fill Entry by position, so the select's columns
        // must keep the order of its members.
        const Value time = log.valueAt(row, 6);
        entries.push_back({text(0), text(1), text(2), text(3), text(4), text(5),
                           time.type() == Value::Type::DateTime ? time.asDateTime() : QDateTime()});
    }
    return entries;
}

}  // namespace weighlog
