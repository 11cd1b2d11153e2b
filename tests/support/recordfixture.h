#pragma once

#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>

#include "core/record/chainhead.h"
#include "core/record/recordformat.h"
#include "data/connection.h"
#include "data/value.h"

// Writes tickets and their chained record the way the program does, through a connection of
// its own: each change and its row of jilu in one transaction, 序号 without a gap, each row
// linked to the one before, each ticket row carrying the ticket's whole state after it.
class RecordFixture {
public:
    using Values = std::vector<std::pair<QString, Value>>;

    // `databaseName`: a file's path or a server's address (written as a migration would, past
    // the server's triggers). `station` goes into every row.
    explicit RecordFixture(const QString &databaseName, const QString &station = {});

    // One 起点 row for every stored ticket, in 票号 order, as a register gets its record.
    void startFromStored();
    void create(const QString &number, const Values &values);
    void change(const QString &number, const Values &values);
    void remove(const QString &number);
    void print(const QString &number, bool pdf = false);
    // A row about no ticket: a setting, a stored tare or a restore.
    void other(const QString &kind, const QString &content);

    ChainHead head();
    // The QR code of the ticket as printed now.
    recordformat::TicketCode codeOf(const QString &number);
    // The time of the next row; each row a second later.
    QDateTime nextTime() const { return time_; }

private:
    Values stored(const QString &number);
    void append(recordformat::Row row);
    std::vector<recordformat::Change> created(const QString &number);

    QString station_;
    QDateTime time_;
    Connection connection_;
};
