#include "core/register/vehicles.h"

#include <cmath>

#include "core/schema.h"
#include "core/tables.h"
#include "data/connection.h"
#include "data/displayformat.h"
#include "data/errors.h"
#include "data/statement.h"

namespace vehicles {

namespace {

QString tonnes(qint64 units) {
    return formatHashDecimals(double(units) / Value::decimalScale);
}

}  // namespace

const QStringList &columnNames() {
    static const QStringList names = {
        QStringLiteral("车号"),     QStringLiteral("皮重"),     QStringLiteral("皮重日期"),
        QStringLiteral("有效天数"), QStringLiteral("客户"),     QStringLiteral("品名"),
        QStringLiteral("规格"),     QStringLiteral("核定载重"), QStringLiteral("备注"),
    };
    return names;
}

QString tareRangeProblem(qint64 units, const Value &ratedLoad) {
    if (units <= 0)
        return QStringLiteral("必须大于 0 吨");
    if (units > maxTareUnits)
        return QStringLiteral("超过 %1 吨").arg(tonnes(maxTareUnits));
    // A rated load that is no number sets no limit, as it sets none for the gross.
    if (ratedLoad.isNumber() && ratedLoad.fitsDecimal() && ratedLoad.asDecimalUnits() > 0 &&
        units > ratedLoad.asDecimalUnits())
        return QStringLiteral("超过核定载重 %1 吨").arg(tonnes(ratedLoad.asDecimalUnits()));
    return {};
}

QString unusableTareText(const QString &problem) {
    return QStringLiteral("预置皮重无效：") + problem;
}

bool Vehicle::tareIsNumber() const {
    return tare.isNumber() && std::isfinite(tare.asReal());
}

QString Vehicle::tareProblemAt(const QDateTime &now) const {
    if (tare.isNull())
        return {};
    // A text or a blob in the file's column, or a server's NaN, is no weight at all: read as
    // a number it would be a tare of 0 t.
    if (!tareIsNumber())
        return QStringLiteral("不是数字");
    const qint64 units = tare.fitsDecimal()  ? tare.asDecimalUnits()
                         : tare.asReal() < 0 ? -1
                                             : maxTareUnits + 1;
    if (const QString range = tareRangeProblem(units, ratedLoad); !range.isEmpty())
        return range;
    if (!tareTime.isValid())
        return QStringLiteral("没有有效的皮重日期");
    if (tareTime > now.addSecs(clockSkewSeconds))
        return QStringLiteral("皮重日期晚于当前时间");
    if (validDays < 0)
        return QStringLiteral("有效天数小于 0");
    return {};
}

bool Vehicle::tareValidAt(const QDateTime &now) const {
    return !tare.isNull() && tareProblemAt(now).isEmpty() && !tareExpiredAt(now);
}

bool Vehicle::tareExpiredAt(const QDateTime &now) const {
    return !tare.isNull() && validDays > 0 && tareProblemAt(now).isEmpty() &&
           tareTime.addDays(validDays) < now;
}

bool Vehicle::overRatedLoad(qint64 grossUnits) const {
    if (ratedLoad.isNull() || ratedLoad.asDecimalUnits() <= 0)
        return false;
    // A gross equal to the rated load is not over it.
    return grossUnits > ratedLoad.asDecimalUnits();
}

Vehicle vehicleOf(const std::function<Value(int column)> &stored) {
    const auto text = [&](int column) { return stored(column).asText(); };
    Vehicle vehicle;
    vehicle.plate = text(PlateColumn);
    vehicle.tare = stored(TareColumn);
    // A time that is not one (a text in the file) leaves the tare without a time.
    if (const Value time = stored(TareTimeColumn); time.type() == Value::Type::DateTime)
        vehicle.tareTime = time.asDateTime();
    const Value days = stored(ValidDaysColumn);
    vehicle.validDays = days.isNumber() ? days.asInteger() : 0;
    vehicle.customer = text(CustomerColumn);
    vehicle.goods = text(GoodsColumn);
    vehicle.grade = text(GradeColumn);
    vehicle.ratedLoad = stored(RatedLoadColumn);
    vehicle.remark = text(RemarkColumn);
    return vehicle;
}

QString selectSql() {
    return QStringLiteral("select %1 from cheliang order by 车号")
        .arg(columnNames().join(QStringLiteral(", ")));
}

void addTableIfMissing(Transaction &transaction) {
    ::addTableIfMissing(transaction, Table, tables::sqliteSql(tables::named(Table)));
}

bool present(Connection &connection) {
    return hasTable(connection, Table);
}

std::optional<Vehicle> find(Connection &connection, const QString &plate) {
    if (plate.trimmed().isEmpty() || !present(connection))
        return std::nullopt;
    Statement read(connection, QStringLiteral("select %1 from cheliang where 车号 = ?")
                                   .arg(columnNames().join(QStringLiteral(", "))));
    read.bind(1, Value(plate));
    if (!read.step())
        return std::nullopt;
    return vehicleOf([&read](int column) {
        static constexpr FieldKind kinds[ColumnCount] = {
            FieldKind::Text,    FieldKind::Decimal, FieldKind::DateTime,
            FieldKind::Integer, FieldKind::Text,    FieldKind::Text,
            FieldKind::Text,    FieldKind::Decimal, FieldKind::Text};
        return read.value(column, kinds[column]);
    });
}

void storeTare(Connection &connection, const QString &plate, const Value &tare,
               const QDateTime &time, const chain::Author &author) {
    if (!present(connection))
        throw DatabaseError(
            QStringLiteral("数据库中还没有车辆档案表（cheliang），无法保存预置皮重。"
                           "服务器上的数据库需要先升级。"));
    const std::optional<Vehicle> before = find(connection, plate);
    // Both engines take the same upsert: the other columns of a stored record stay as they are.
    Statement store(connection,
                    QStringLiteral("insert into cheliang (车号, 皮重, 皮重日期, 有效天数) "
                                   "values (?1, ?2, ?3, 0) on conflict (车号) do update set "
                                   "皮重 = excluded.皮重, 皮重日期 = excluded.皮重日期"));
    store.bind(1, Value(plate));
    store.bind(2, tare);
    store.bind(3, Value::dateTime(time));
    store.execute();
    chain::Author by = author;
    if (!by.time.isValid())
        by.time = QDateTime::currentDateTime();
    chain::appendOne(
        connection, by,
        {recordformat::kind::StoredTare, QString(),
         storedTareContent(
             plate, before ? before->tare : Value(), tare,
             before && before->tareTime.isValid() ? Value::dateTime(before->tareTime) : Value(),
             Value::dateTime(time)),
         QString(), QString()});
}

QString storedTareContent(const QString &plate, const Value &oldTare, const Value &newTare,
                          const Value &oldTime, const Value &newTime) {
    std::vector<recordformat::Change> changes{{QStringLiteral("车号"), Value(plate), Value(plate)}};
    if (recordformat::canonicalValue(oldTare) != recordformat::canonicalValue(newTare))
        changes.push_back({QStringLiteral("皮重"), oldTare, newTare});
    if (recordformat::canonicalValue(oldTime) != recordformat::canonicalValue(newTime))
        changes.push_back({QStringLiteral("皮重日期"), oldTime, newTime});
    return recordformat::changeText(changes);
}

}  // namespace vehicles
