#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/record/chain.h"
#include "data/value.h"

class Connection;
class Transaction;

// The vehicle records, table cheliang: one row a plate, with the truck's stored tare and when
// it was weighed, how many days that tare stays valid (0: always), the customer, goods and
// grade a new ticket of the plate starts with, the rated gross load, and a remark.
namespace vehicles {

inline const QString Table = QStringLiteral("cheliang");

// The columns of a record, in the order selectSql reads them.
enum Column {
    PlateColumn,
    TareColumn,
    TareTimeColumn,
    ValidDaysColumn,
    CustomerColumn,
    GoodsColumn,
    GradeColumn,
    RatedLoadColumn,
    RemarkColumn,
    ColumnCount
};
const QStringList &columnNames();

// No truck on the bridge weighs more empty: a stored tare above this is a typing slip.
inline constexpr qint64 maxTareUnits = 200 * Value::decimalScale;
// How far a tare's time may lie ahead of this station's clock and still count as weighed: on a
// server the tare may have been weighed at another station whose clock runs a little ahead,
// and it must be usable here at once.
inline constexpr qint64 clockSkewSeconds = 5 * 60;

// Why a tare of `units` cannot be stored for a truck with the rated load `ratedLoad` (null or
// not above 0: none set), as "必须大于 0 吨"; empty when it can.
QString tareRangeProblem(qint64 units, const Value &ratedLoad);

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

    // A tare is stored, and it is a finite number.
    bool tareIsNumber() const;
    // Why the stored tare can never be offered at `now`, as "不是数字": not a finite number,
    // out of range (tareRangeProblem), without a valid time, weighed later than now, or with
    // a negative validity. Empty when it can, or when no tare is stored.
    QString tareProblemAt(const QDateTime &now) const;
    // The stored tare may be used at `now`: there is one without a problem, and its validity
    // (days after the time it was weighed) has not run out.
    bool tareValidAt(const QDateTime &now) const;
    // A stored tare without a problem whose validity ran out before `now`.
    bool tareExpiredAt(const QDateTime &now) const;
    // A gross weight of `grossUnits` (in Value::decimalScale units) exceeds the rated load, when
    // one is set.
    bool overRatedLoad(qint64 grossUnits) const;
};

// A record from its stored values: `stored(column)` is the value of a Column read as its
// field (null for NULL).
Vehicle vehicleOf(const std::function<Value(int column)> &stored);

// "预置皮重无效：不是数字" for a tare problem (Vehicle::tareProblemAt).
QString unusableTareText(const QString &problem);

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
// The change is appended to the chained record as a 预置皮重 row by `author` (its time: now
// when it has none), in the same transaction.
void storeTare(Connection &connection, const QString &plate, const Value &tare,
               const QDateTime &time, const chain::Author &author = {});

// The content of a 预置皮重 row: the plate, then the tare and its time, old and new, where they
// changed.
QString storedTareContent(const QString &plate, const Value &oldTare, const Value &newTare,
                          const Value &oldTime, const Value &newTime);

}  // namespace vehicles
