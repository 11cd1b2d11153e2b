#include "core/record/ticketrecord.h"

#include <QStringList>

#include "common/error.h"
#include "core/schema.h"
#include "data/connection.h"
#include "data/statement.h"

namespace ticketrecord {

std::vector<recordformat::Row> read(Transaction &transaction, const QString &ticket) {
    std::vector<recordformat::Row> rows;
    Connection &connection = transaction.connection();
    if (hasTable(connection, recordformat::table)) {
        Statement select(connection,
                         QStringLiteral("SELECT 序号, 时间, 站名, 操作员, 版本, 种类, 内容, 来源 "
                                        "FROM jilu WHERE 票号 = ? ORDER BY 序号"));
        select.bind(1, Value(ticket));
        while (select.step()) {
            recordformat::Row row;
            row.sequence = select.value(0, FieldKind::Integer).asInteger();
            row.time = select.value(1, FieldKind::DateTime).asDateTime();
            row.station = select.value(2, FieldKind::Text).asText();
            row.operatorName = select.value(3, FieldKind::Text).asText();
            row.version = select.value(4, FieldKind::Text).asText();
            row.kind = select.value(5, FieldKind::Text).asText();
            row.ticket = ticket;
            row.content = select.value(6, FieldKind::Text).asText();
            row.origin = select.value(7, FieldKind::Text).asText();
            rows.push_back(row);
        }
    }
    transaction.endRead();
    return rows;
}

QString readableContent(const QString &content) {
    const auto shown = [](const QString &value) {
        return value.isNull() ? QStringLiteral("（空）") : value;
    };
    try {
        QStringList parts;
        for (const auto &[column, values] : recordformat::readChangeText(content))
            parts << QStringLiteral("%1 %2 → %3")
                         .arg(column, shown(values.first), shown(values.second));
        return parts.join(QStringLiteral("；"));
    } catch (const Error &) {
        return content;
    }
}

}  // namespace ticketrecord
