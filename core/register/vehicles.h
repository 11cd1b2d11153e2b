#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "data/value.h"

class Connection;
class Transaction;

// The vehicle records, table cheliang: one row a plate, with the truck's stored tare and when
// it was weighed, how many days that tare stays valid (0: always), the customer, goods and
// grade a new ticket of the plate starts with, the rated gross load, and a remark.
namespace vehicles {

inline const QString Table = QStringLiteral("cheliang");

struct Vehicle {
    QString plate;
    Value tare;  // decimal; null when none is stored
    QDateTime tareTime;
    qint64 validDays = 0;
    QString customer;
    QString goods;
    QString grade;
    Value ratedLoad;  // decimal; null when none is set
    QString remark;

    // The stored tare may be used at `now`: there is one, with its time, and its validity
    // (days after the time it was weighed) has not run out.
    bool tareValidAt(const QDateTime &now) const;
    // A stored tare whose validity ran out before `now`.
    bool tareExpiredAt(const QDateTime &now) const;
    // A gross weight of `grossUnits` (in Value::decimalScale units) exceeds the rated load, when
    // one is set.
    bool overRatedLoad(qint64 grossUnits) const;
};

// The statement that makes the table in a file.
QString tableSql();

// The columns the vehicles window shows, in their order.
QString selectSql();

// At start-up: adds the table to a database file that lacks it (as the weighing log is added).
// Never throws.
void addTableIfMissing(Transaction &transaction);

// True when the database has the table: a server that has not been upgraded lacks it, and
// the program then works without vehicle records.
bool present(Connection &connection);

// The record of `plate`; none when there is no such record, no plate or no table.
std::optional<Vehicle> find(Connection &connection, const QString &plate);

// Stores `tare` weighed at `time` as the plate's tare: a new record for a plate without one,
// else only its tare and time change. Throws DatabaseError; on a database without the table,
// the error says so.
void storeTare(Connection &connection, const QString &plate, const Value &tare,
               const QDateTime &time);

}  // namespace vehicles
