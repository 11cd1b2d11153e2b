#include "core/record/chainhead.h"

#include "core/record/recordformat.h"
#include "core/schema.h"
#include "data/connection.h"
#include "data/statement.h"

QString ChainHead::text() const {
    return isEmpty() ? QString() : recordformat::headText(sequence, hash);
}

namespace chainhead {

ChainHead read(Connection &connection) {
    ChainHead head;
    if (!hasTable(connection, recordformat::table))
        return head;
    Statement newest(connection,
                     QStringLiteral("SELECT 序号, 哈希 FROM jilu ORDER BY 序号 DESC LIMIT 1"));
    if (newest.step()) {
        head.sequence = newest.value(0, FieldKind::Integer).asInteger();
        head.hash = newest.value(1, FieldKind::Text).asText();
    }
    return head;
}

ChainHead read(Transaction &transaction) {
    const ChainHead head = read(transaction.connection());
    transaction.endRead();
    return head;
}

}  // namespace chainhead
