#pragma once

#include <QString>
#include <QtGlobal>

class Database;

// What a printed ticket carries to prove itself: which print of it this is, the hash of the
// ticket's state as the record holds it, the record's head when it was printed, and the text of
// its QR code with the short code (防伪码) printed beside it.
struct TicketProof {
    QString ticket;       // 票号
    int printNumber = 1;  // 1 for the first print or PDF; 2 is the first reprint
    QString stateHash;    // hex SHA-256 of the ticket's recorded state; empty without a record
    qint64 headSequence = 0;
    QString headHash;   // hex; empty without a record
    QString code;       // the QR code's text; empty without a record
    QString shortCode;  // 防伪码; empty without a record
};

namespace ticketproof {

// The proof for printing ticket `number` as it is saved now (the print's own record comes after
// it went through). Reads only.
TicketProof forPrint(Database &database, const QString &number);
// Records a print (`pdf`: a PDF export) that went through, and commits it at once.
void recordPrint(Database &database, const TicketProof &proof, bool pdf,
                 const QString &operatorName);
// "补打 第 N 次" for a reprint; empty for the first print.
QString reprintLabel(const TicketProof &proof);

}  // namespace ticketproof
