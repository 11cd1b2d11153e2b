#pragma once

#include <QString>
#include <QtGlobal>

class Connection;
class Transaction;

// The newest row of a register's chained record: its sequence number and hash. Written on
// every ticket, beside every copy of the file and shown in 关于, it pins the history up to it.
struct ChainHead {
    qint64 sequence = 0;  // 0: the register has no record yet
    QString hash;
    bool isEmpty() const { return sequence == 0; }
    // "SEQ:HASH"; empty while there is no record.
    QString text() const;
    bool operator==(const ChainHead &) const = default;
};

namespace chainhead {

// The head of the record the connection sees; empty without a record (or its table).
ChainHead read(Connection &connection);
// The same through the program's transaction, leaving no read lock behind.
ChainHead read(Transaction &transaction);

}  // namespace chainhead
