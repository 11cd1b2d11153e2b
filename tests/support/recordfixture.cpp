#include "recordfixture.h"

#include <QStringList>

#include "core/tables.h"
#include "data/engine.h"
#include "data/field.h"
#include "data/statement.h"

namespace {

const QString version = QStringLiteral("测试 1.0");
const QString operatorName = QStringLiteral("张三");

const std::vector<tables::Column> &ticketColumns() {
    return tables::named(QStringLiteral("bangdan")).columns;
}

QString columnList() {
    QStringList names;
    for (const tables::Column &column : ticketColumns())
        names << quotedIdentifier(column.name);
    return names.join(u',');
}

}  // namespace

RecordFixture::RecordFixture(const QString &databaseName, const QString &station)
    : station_(station), time_(QDate(2025, 12, 13), QTime(8, 0, 0, 125)) {
    connection_.setDatabaseName(databaseName);
    connection_.open();
    if (isServerDatabase(databaseName))
        connection_.execute(QStringLiteral("SET session_replication_role = replica"));
}

RecordFixture::Values RecordFixture::stored(const QString &number) {
    Statement read(connection_,
                   QStringLiteral("SELECT %1 FROM bangdan WHERE 票号 = ?").arg(columnList()));
    read.bind(1, Value(number));
    Values values;
    if (!read.step())
        return values;
    int at = 0;
    for (const tables::Column &column : ticketColumns()) {
        values.emplace_back(column.name, read.value(at, tables::fieldKind(column)));
        ++at;
    }
    return values;
}

std::vector<recordformat::Change> RecordFixture::created(const QString &number) {
    std::vector<recordformat::Change> changes;
    for (const auto &[column, value] : stored(number))
        if (!value.isNull())
            changes.push_back({column, Value(), value});
    return changes;
}

void RecordFixture::append(recordformat::Row row) {
    const ChainHead last = head();
    row.sequence = last.sequence + 1;
    row.previousHash = last.isEmpty() ? recordformat::genesisHash : last.hash;
    row.time = time_;
    row.station = station_;
    row.operatorName = operatorName;
    row.version = version;
    if (!row.ticket.isEmpty() && row.kind != recordformat::kind::Deleted)
        row.stateHash = recordformat::stateHash(recordformat::stateText(stored(row.ticket)));
    row.hash = recordformat::rowHash(row);
    time_ = time_.addSecs(1);
    Statement insert(connection_,
                     QStringLiteral("INSERT INTO jilu (序号, 时间, 站名, 操作员, 版本, 种类, 票号, "
                                    "内容, 来源, 状态哈希, 前哈希, 哈希) VALUES "
                                    "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const Value values[] = {Value::integer(row.sequence),
                            Value::dateTime(row.time),
                            row.station,
                            row.operatorName,
                            row.version,
                            row.kind,
                            row.ticket,
                            row.content,
                            row.origin,
                            row.stateHash,
                            row.previousHash,
                            row.hash};
    int at = 1;
    for (const Value &value : values)
        insert.bind(at++, value);
    insert.execute();
}

void RecordFixture::startFromStored() {
    QStringList numbers;
    {
        Statement all(connection_, QStringLiteral("SELECT 票号 FROM bangdan ORDER BY 票号"));
        while (all.step())
            numbers << all.value(0, FieldKind::Text).asText();
    }
    Transaction transaction(connection_);
    transaction.start();
    for (const QString &number : numbers) {
        recordformat::Row row;
        row.kind = recordformat::kind::Start;
        row.ticket = number;
        row.content = recordformat::changeText(created(number));
        append(row);
    }
    transaction.commit();
}

void RecordFixture::create(const QString &number, const Values &values) {
    Transaction transaction(connection_);
    transaction.start();
    QStringList names{QStringLiteral("票号")};
    QStringList marks{QStringLiteral("?")};
    for (const auto &value : values) {
        names << quotedIdentifier(value.first);
        marks << QStringLiteral("?");
    }
    Statement insert(connection_, QStringLiteral("INSERT INTO bangdan (%1) VALUES (%2)")
                                      .arg(names.join(u','), marks.join(u',')));
    insert.bind(1, Value(number));
    int at = 2;
    for (const auto &value : values)
        insert.bind(at++, value.second);
    insert.execute();
    recordformat::Row row;
    row.kind = recordformat::kind::Created;
    row.ticket = number;
    row.content = recordformat::changeText(created(number));
    append(row);
    transaction.commit();
}

void RecordFixture::change(const QString &number, const Values &values) {
    Transaction transaction(connection_);
    transaction.start();
    const Values before = stored(number);
    for (const auto &[column, value] : values) {
        Statement update(connection_, QStringLiteral("UPDATE bangdan SET %1 = ? WHERE 票号 = ?")
                                          .arg(quotedIdentifier(column)));
        update.bind(1, value);
        update.bind(2, Value(number));
        update.execute();
    }
    const Values after = stored(number);
    std::vector<recordformat::Change> changes;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (recordformat::canonicalValue(before[i].second) !=
            recordformat::canonicalValue(after[i].second))
            changes.push_back({after[i].first, before[i].second, after[i].second});
    recordformat::Row row;
    row.kind = recordformat::kind::Changed;
    row.ticket = number;
    row.content = recordformat::changeText(changes);
    append(row);
    transaction.commit();
}

void RecordFixture::remove(const QString &number) {
    Transaction transaction(connection_);
    transaction.start();
    std::vector<recordformat::Change> changes;
    for (const auto &[column, value] : stored(number))
        if (!value.isNull())
            changes.push_back({column, value, Value()});
    Statement erase(connection_, QStringLiteral("DELETE FROM bangdan WHERE 票号 = ?"));
    erase.bind(1, Value(number));
    erase.execute();
    recordformat::Row row;
    row.kind = recordformat::kind::Deleted;
    row.ticket = number;
    row.content = recordformat::changeText(changes);
    append(row);
    transaction.commit();
}

void RecordFixture::print(const QString &number, bool pdf) {
    Transaction transaction(connection_);
    transaction.start();
    recordformat::Row row;
    row.kind = pdf ? recordformat::kind::PdfExported : recordformat::kind::Printed;
    row.ticket = number;
    row.content = QStringLiteral("第 1 次");
    append(row);
    transaction.commit();
}

void RecordFixture::other(const QString &kind, const QString &content) {
    Transaction transaction(connection_);
    transaction.start();
    recordformat::Row row;
    row.kind = kind;
    row.content = content;
    append(row);
    transaction.commit();
}

ChainHead RecordFixture::head() {
    return chainhead::read(connection_);
}

recordformat::TicketCode RecordFixture::codeOf(const QString &number) {
    const Values values = stored(number);
    const auto canonical = [&](const char *name) {
        for (const auto &[column, value] : values)
            if (column == QString::fromUtf8(name))
                return recordformat::canonicalValue(value);
        return QString();
    };
    return {number,
            canonical("毛重"),
            canonical("皮重"),
            canonical("净重"),
            canonical("毛重日期"),
            canonical("皮重日期"),
            station_,
            recordformat::stateHash(recordformat::stateText(values))};
}
