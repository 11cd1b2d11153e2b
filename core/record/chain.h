#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "core/record/chainhead.h"
#include "core/record/recordformat.h"
#include "data/connection.h"
#include "data/value.h"

class Clock;
class Database;
class Statement;

// Appends to the register's chained record (table jilu), always inside the caller's open
// transaction: a row goes with the change it records, committed with it or undone with it.
namespace chain {

// Who made a change, where and when.
struct Author {
    QString station;  // empty on a database file of this PC
    QString operatorName;
    QDateTime time;
};
// The author of a change made now through `database` by `operatorName`.
Author authorOf(const Database &database, const Clock &clock, const QString &operatorName);

// What a row records: the fields the appender does not fill itself.
struct Entry {
    QString kind;
    QString ticket;
    QString content;
    QString origin;
    QString stateHash;
};

// A ticket's stored values, every column of bangdan in the table's order.
using TicketState = std::vector<std::pair<QString, Value>>;
// The hash of the state a ticket's row commits to.
QString stateHashOf(const TicketState &state);
// The content of a created ticket (and of a start row): every column that has a value.
QString createdContent(const TicketState &state);

// Writes rows after the head, one at a time. Its statements are prepared once and kept until
// the transaction ends, so a save of many tickets prepares each of them once.
class Appender : private CommitListener {
public:
    explicit Appender(Transaction &transaction);
    ~Appender();
    Appender(const Appender &) = delete;
    Appender &operator=(const Appender &) = delete;

    // False on a server that "bangdan-db upgrade" has not given the record yet: the program
    // works without it there. A file gets its table when it lacks it.
    bool keepsRecord();
    // Appends `entry` as the row after the head (the first row after genesisHash) and returns
    // it; throws as a write does, which fails the change it records. On a server the append
    // waits for another station's append to be committed, so the stations write one chain.
    recordformat::Row append(const Author &author, const Entry &entry);
    // Ticket `number` as stored now, in the open transaction; empty when there is none.
    TicketState storedTicket(const QString &number);

private:
    void committed() override;
    void rolledBack() override;
    void prepare();
    void drop();

    Transaction &transaction_;
    bool onServer_ = false;
    std::unique_ptr<Statement> lock_, head_, ticket_, insert_;
    ChainHead written_;  // the newest row appended in the open transaction
};

// Appends one row on the connection's open transaction with statements of its own; nothing on
// a server without the record. No head file is written for it: the station's next save writes
// the head again.
recordformat::Row appendOne(Connection &connection, const Author &author, const Entry &entry);

// Gives a register that holds tickets but no record its start: one 起点 row a stored ticket,
// in 票号 order, each with its content and state, in the caller's transaction. Nothing on a
// register that has a record or no ticket. Returns the rows written.
qint64 start(Connection &connection, const Author &author);
// At start-up on a database file: makes the table when the file lacks it and starts the record
// (start) when it has tickets but no record, then commits at once. A file that cannot be
// written now keeps working as before; the first change starts it then. Never throws.
void startFileIfMissing(Transaction &transaction, const Author &author);

// The file in which a station on a server keeps the newest head it wrote, "record-head.txt"
// in the program's working folder (the station's own folder: the user's folder when started
// from the desktop menu, where station.conf is read). It is written after every commit that
// appended a row, so a server history rewritten since can be seen from the station.
QString headFilePath();
// The head that file holds; empty when there is none (or it holds something else).
ChainHead readHeadFile();

}  // namespace chain
