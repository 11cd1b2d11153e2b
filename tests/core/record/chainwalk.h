#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "core/record/recordformat.h"
#include "core/tables.h"
#include "data/connection.h"
#include "data/statement.h"

// What the tests read back of a register's chained record: every row in order, each row's
// hash recomputed and each link followed, and each ticket's last recorded state beside the
// state the ticket is stored with. Not the program's checker: just enough to see that what the
// program wrote holds together.
struct ChainWalk {
    std::vector<recordformat::Row> rows;
    QString broken;  // the first row that does not link or hash; empty when all do
    // The state hash of each ticket's newest row that changed it (empty once deleted).
    QHash<QString, QString> lastStates;
    // The state hash each stored ticket has now.
    QHash<QString, QString> storedStates;

    QStringList kinds(std::size_t from = 0) const {
        QStringList list;
        for (std::size_t i = from; i < rows.size(); ++i)
            list << rows[i].kind;
        return list;
    }
    // Tickets whose stored state is not their last recorded one, or that the record lacks.
    QStringList mismatches() const {
        QStringList found;
        for (auto it = storedStates.cbegin(); it != storedStates.cend(); ++it)
            if (lastStates.value(it.key()) != it.value())
                found << it.key();
        for (auto it = lastStates.cbegin(); it != lastStates.cend(); ++it)
            if (!it.value().isEmpty() && !storedStates.contains(it.key()))
                found << it.key();
        found.sort();
        return found;
    }
};

inline ChainWalk walkChain(Connection &connection) {
    ChainWalk walk;
    {
        Statement read(
            connection,
            QStringLiteral("SELECT 序号, 时间, 站名, 操作员, 版本, 种类, 票号, 内容, 来源, "
                           "状态哈希, 前哈希, 哈希 FROM jilu ORDER BY 序号"));
        QString previous = recordformat::genesisHash;
        while (read.step()) {
            recordformat::Row row;
            row.sequence = read.value(0, FieldKind::Integer).asInteger();
            row.time = read.value(1, FieldKind::DateTime).asDateTime();
            const auto text = [&](int i) { return read.value(i, FieldKind::Text).asText(); };
            row.station = text(2);
            row.operatorName = text(3);
            row.version = text(4);
            row.kind = text(5);
            row.ticket = text(6);
            row.content = text(7);
            row.origin = text(8);
            row.stateHash = text(9);
            row.previousHash = text(10);
            row.hash = text(11);
            if (walk.broken.isEmpty() &&
                (row.sequence != qint64(walk.rows.size()) + 1 || row.previousHash != previous ||
                 row.hash != recordformat::rowHash(row)))
                walk.broken = QStringLiteral("序号 %1").arg(row.sequence);
            previous = row.hash;
            static const QStringList ticketKinds{
                recordformat::kind::Start, recordformat::kind::Created, recordformat::kind::Changed,
                recordformat::kind::Deleted};
            if (ticketKinds.contains(row.kind))
                walk.lastStates.insert(row.ticket, row.stateHash);
            walk.rows.push_back(row);
        }
    }
    const std::vector<tables::Column> &columns = tables::named(QStringLiteral("bangdan")).columns;
    QStringList names;
    for (const tables::Column &column : columns)
        names << column.name;
    Statement tickets(connection,
                      QStringLiteral("SELECT %1 FROM bangdan").arg(names.join(QLatin1Char(','))));
    while (tickets.step()) {
        std::vector<std::pair<QString, Value>> state;
        for (std::size_t i = 0; i < columns.size(); ++i)
            state.emplace_back(columns[i].name,
                               tickets.value(int(i), tables::fieldKind(columns[i])));
        walk.storedStates.insert(state.front().second.asText(),
                                 recordformat::stateHash(recordformat::stateText(state)));
    }
    return walk;
}
