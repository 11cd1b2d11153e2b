/*
 * Keeps one record a plate in table cheliang and judges tares and gross weights against it. `find`
 * turns a row into a Vehicle, whose methods then answer from its own fields without going back to
 * the database. `storeTare` writes the other way, touching only the tare and its time when the
 * plate is already known. A database without the table counts as having no records when read, but
 * is an error when a tare is to be stored.
 */
#include "core/register/vehicles.h"

#include "core/schema.h"
#include "data/connection.h"
#include "data/errors.h"
#include "data/statement.h"

namespace vehicles {

// A tare stored without its time is neither valid nor expired: both methods answer false for it.
bool Vehicle::tareValidAt(const QDateTime &now) const {
    return !tare.isNull() && tareTime.isValid() && !tareExpiredAt(now);
}

// The limit itself still counts as valid: a tare weighed on 1 March at 08:00 with 30 days expires
// just after 31 March 08:00. With 0 days it does not expire.
bool Vehicle::tareExpiredAt(const QDateTime &now) const {
    return !tare.isNull() && validDays > 0 && tareTime.isValid() &&
           tareTime.addDays(validDays) < now;
}

bool Vehicle::overRatedLoad(qint64 grossUnits) const {
    if (ratedLoad.isNull() || ratedLoad.asDecimalUnits() <= 0)
        return false;
    // A gross equal to the rated load is not over it.
    return grossUnits > ratedLoad.asDecimalUnits();
}

// The primary key on 车号 is what the `on conflict (车号)` in `storeTare` relies on.
QString tableSql() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS cheliang (\n"
        "  车号 VARCHAR(12) PRIMARY KEY,\n"
        "  皮重 NUMERIC(8,3),\n"
        "  皮重日期 DATETIME,\n"
        "  有效天数 INTEGER,\n"
        "  客户 VARCHAR(50),\n"
        "  品名 VARCHAR(20),\n"
        "  规格 VARCHAR(30),\n"
        "  核定载重 NUMERIC(8,3),\n"
        "  备注 VARCHAR(100)\n"
        ");\n");
}

QString selectSql() {
    return QStringLiteral(
        "select 车号, 皮重, 皮重日期, 有效天数, 客户, 品名, 规格, 核定载重, 备注 from cheliang "
        "order by 车号");
}

void addTableIfMissing(Transaction &transaction) {
    ::addTableIfMissing(transaction, Table, tableSql());
}

bool present(Connection &connection) {
    return hasTable(connection, Table);
}

std::optional<Vehicle> find(Connection &connection, const QString &plate) {
    if (plate.trimmed().isEmpty() || !present(connection))
        return std::nullopt;
    Statement read(connection,
                   QStringLiteral("select 车号, 皮重, 皮重日期, 有效天数, 客户, 品名, 规格, "
                                  "核定载重, 备注 from cheliang where 车号 = ?"));
    read.bind(1, Value(plate));
    if (!read.step())
        return std::nullopt;
    const auto text = [&](int column) { return read.value(column, FieldKind::Text).asText(); };
    Vehicle vehicle;
    vehicle.plate = text(0);
    vehicle.tare = read.isNull(1) ? Value() : read.value(1, FieldKind::Decimal);
    // A missing or unreadable time leaves `tareTime` invalid, so `tareValidAt` refuses the tare
    // while the rest of the record stays usable.
    if (!read.isNull(2)) {
        const Value time = read.value(2, FieldKind::DateTime);
        if (time.type() == Value::Type::DateTime)
            vehicle.tareTime = time.asDateTime();
    }
    vehicle.validDays = read.isNull(3) ? 0 : read.value(3, FieldKind::Integer).asInteger();
    vehicle.customer = text(4);
    vehicle.goods = text(5);
    vehicle.grade = text(6);
    vehicle.ratedLoad = read.isNull(7) ? Value() : read.value(7, FieldKind::Decimal);
    vehicle.remark = text(8);
    return vehicle;
}

void storeTare(Connection &connection, const QString &plate, const Value &tare,
               const QDateTime &time) {
    if (!present(connection))
        throw DatabaseError(
            QStringLiteral("数据库中还没有车辆档案表（cheliang），无法保存预置皮重。"
                           "服务器上的数据库需要先升级。"));
    // Both engines take the same upsert: the other columns of a stored record stay as they are.
    Statement store(connection,
                    QStringLiteral("insert into cheliang (车号, 皮重, 皮重日期, 有效天数) "
                                   "values (?1, ?2, ?3, 0) on conflict (车号) do update set "
                                   "皮重 = excluded.皮重, 皮重日期 = excluded.皮重日期"));
    // A new record gets 0 days, so its tare does not run out. An existing one keeps its days,
    // which count afresh from the new time.
    store.bind(1, Value(plate));
    store.bind(2, tare);
    store.bind(3, Value::dateTime(time));
    store.execute();
}

}  // namespace vehicles
