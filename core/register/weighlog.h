#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

class Connection;
class Transaction;

// The weighing log, table guobang_log: every saved change of 毛重 or 皮重 and every deleted
// ticket, with where the value came from, who saved it and when. The register writes it inside
// the apply that stores the change, so a change and its record are committed together or not
// at all.
namespace weighlog {

// Where a weight came from: confirmed in the weighing dialog, typed, or the vehicle's stored
// tare taken for the ticket.
inline const QString FromScale = QStringLiteral("秤");
inline const QString Typed = QStringLiteral("手工");
inline const QString StoredTare = QStringLiteral("预置");
// The column of the record of a deleted ticket.
inline const QString DeletedTicket = QStringLiteral("删除磅单");

struct Entry {
    QString ticket;  // 票号
    QString column;  // 毛重, 皮重 or DeletedTicket
    QString oldValue;
    QString newValue;
    QString source;  // FromScale, Typed or StoredTare
    QString operatorName;
    QDateTime time;
};

// At start-up: adds the table to a database file that lacks it and commits at once, touching
// nothing else. A file that cannot be written now (read-only, locked by another program) keeps
// working as before; the first save that records something makes the table then. Never throws.
void addTableIfMissing(Transaction &transaction);

// Writes one record in the open transaction, making the table first when the file lacks it.
void write(Connection &connection, const Entry &entry);

// The records of one ticket, oldest first; none when the file has no log.
std::vector<Entry> read(Transaction &transaction, const QString &ticket);

}  // namespace weighlog
