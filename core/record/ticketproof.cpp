#include "core/record/ticketproof.h"

#include "core/database.h"
#include "core/record/chain.h"
#include "core/record/chainhead.h"
#include "core/record/recordformat.h"
#include "core/schema.h"
#include "data/statement.h"

namespace ticketproof {

TicketProof forPrint(Database &database, const QString &number) {
    TicketProof proof;
    proof.ticket = number;
    Transaction &transaction = database.transaction();
    Connection &connection = database.connection();
    if (!hasTable(connection, recordformat::table)) {
        transaction.endRead();
        return proof;
    }
    {
        // The newest row that says what the ticket holds (prints carry the state unchanged).
        Statement state(connection,
                        QStringLiteral("SELECT 状态哈希 FROM jilu WHERE 票号 = ?1 AND 种类 IN "
                                       "(?2, ?3, ?4) ORDER BY 序号 DESC LIMIT 1"));
        state.bind(1, Value(number));
        state.bind(2, Value(recordformat::kind::Start));
        state.bind(3, Value(recordformat::kind::Created));
        state.bind(4, Value(recordformat::kind::Changed));
        if (state.step() && !state.isNull(0))
            proof.stateHash = state.value(0, FieldKind::Text).asText();
    }
    {
        Statement prints(connection, QStringLiteral("SELECT count(*) FROM jilu WHERE 票号 = ?1 "
                                                    "AND 种类 IN (?2, ?3)"));
        prints.bind(1, Value(number));
        prints.bind(2, Value(recordformat::kind::Printed));
        prints.bind(3, Value(recordformat::kind::PdfExported));
        if (prints.step())
            proof.printNumber = int(prints.value(0, FieldKind::Integer).asInteger()) + 1;
    }
    recordformat::TicketCode code;
    {
        Statement saved(connection, QStringLiteral("SELECT 毛重, 皮重, 净重, 毛重日期, 皮重日期 "
                                                   "FROM bangdan WHERE 票号 = ?1"));
        saved.bind(1, Value(number));
        if (saved.step()) {
            code.gross = recordformat::canonicalValue(saved.value(0, FieldKind::Decimal));
            code.tare = recordformat::canonicalValue(saved.value(1, FieldKind::Decimal));
            code.net = recordformat::canonicalValue(saved.value(2, FieldKind::Decimal));
            code.grossTime = recordformat::canonicalValue(saved.value(3, FieldKind::DateTime));
            code.tareTime = recordformat::canonicalValue(saved.value(4, FieldKind::DateTime));
        }
    }
    const ChainHead head = chainhead::read(transaction);
    proof.headSequence = head.sequence;
    proof.headHash = head.hash;
    if (proof.stateHash.isEmpty())
        return proof;
    code.ticket = number;
    code.station = database.station();
    code.stateHash = proof.stateHash;
    proof.code = recordformat::ticketCodeText(code);
    proof.shortCode = recordformat::shortCode(proof.stateHash);
    return proof;
}

void recordPrint(Database &database, const TicketProof &proof, bool pdf,
                 const QString &operatorName) {
    Transaction &transaction = database.transaction();
    chain::Appender appender(transaction);
    Savepoint savepoint(transaction);
    if (!appender.keepsRecord())
        return;
    appender.append(
        {database.station(), operatorName, QDateTime::currentDateTime()},
        {pdf ? recordformat::kind::PdfExported : recordformat::kind::Printed, proof.ticket,
         QStringLiteral("第 %1 次").arg(proof.printNumber), QString(), proof.stateHash});
    savepoint.release();
    // Committed while the appender is there to keep the station's head.
    transaction.commitRetaining();
}

QString reprintLabel(const TicketProof &proof) {
    if (proof.printNumber <= 1)
        return {};
    return QStringLiteral("补打 第 %1 次").arg(proof.printNumber - 1);
}

}  // namespace ticketproof
