#include "core/record/ticketproof.h"

#include "core/database.h"

namespace ticketproof {

TicketProof forPrint(Database &, const QString &number) {
    TicketProof proof;
    proof.ticket = number;
    return proof;
}

void recordPrint(Database &, const TicketProof &, bool, const QString &) {}

QString reprintLabel(const TicketProof &proof) {
    if (proof.printNumber <= 1)
        return {};
    return QStringLiteral("补打 第 %1 次").arg(proof.printNumber - 1);
}

}  // namespace ticketproof
