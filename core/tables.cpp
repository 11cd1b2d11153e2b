#include "core/tables.h"

#include <QStringList>

#include "common/error.h"
#include "core/site/station.h"
#include "data/engine.h"

namespace tables {

namespace {

using Kind = Column::Kind;

Column text(const char *name, int length) {
    return {QString::fromUtf8(name), Kind::Text, length};
}
Column integer(const char *name) {
    return {QString::fromUtf8(name), Kind::Integer};
}
Column decimal(const char *name) {
    return {QString::fromUtf8(name), Kind::Decimal};
}
Column dateTime(const char *name) {
    return {QString::fromUtf8(name), Kind::DateTime};
}
Column later(Column column) {
    column.laterInFiles = true;
    return column;
}

}  // namespace

const std::vector<Table> &all() {
    static const std::vector<Table> tables = [] {
        // The argon2 hash the program stores is at most 128 bytes (libsodium's string form);
        // files made before declared 30, which the engine never enforced.
        Column password = text("kouling", 128);
        password.fileLengthBefore = 30;
        Column station = text(stationColumn, stationNameLimit);
        station.serverOnly = true;
        station.unique = true;
        return std::vector<Table>{
            {QStringLiteral("bangdan"),
             {text("票号", 30), text("客户", 50), text("车号", 12), text("品名", 20),
              text("规格", 30), decimal("毛重"), dateTime("毛重日期"), decimal("皮重"),
              dateTime("皮重日期"), text("过磅员", 10), text("监磅员", 10), text("备注", 100),
              decimal("净重"), text("大写", 100)},
             QStringLiteral("票号")},
            {QStringLiteral("xinxi"),
             {integer("ID"), text("分类", 10), text("名称", 50)},
             QStringLiteral("ID"),
             true},
            {QStringLiteral("tongxun"),
             {integer("ID"), station, text("端口", 20), integer("波特率"), integer("载波位"),
              integer("停止位"), integer("校验位"), integer("型号代码"), text("单位", 2),
              integer("传输"), later(decimal("允差")), later(decimal("下限")),
              later(integer("自动打印"))},
             QStringLiteral("ID"),
             true},
            {QStringLiteral("yonghu"), {text("mingcheng", 20), password}, QString()},
            // The weighing log is read ticket by ticket.
            {QStringLiteral("guobang_log"),
             {integer("id"), text("票号", 30), text("列名", 10), text("旧值", 100),
              text("新值", 100), text("来源", 2), text("操作员", 20), dateTime("时间")},
             QStringLiteral("id"),
             true,
             true,
             false,
             {{QStringLiteral("guobang_log_票号"), QStringLiteral("票号")}}},
            {QStringLiteral("cheliang"),
             {text("车号", 12), decimal("皮重"), dateTime("皮重日期"), integer("有效天数"),
              text("客户", 50), text("品名", 20), text("规格", 30), decimal("核定载重"),
              text("备注", 100)},
             QStringLiteral("车号"),
             false,
             true,
             true},
            // The chained record of every change, read ticket by ticket and walked in order.
            {QStringLiteral("jilu"),
             {integer("序号"), dateTime("时间"), text("站名", 50), text("操作员", 20),
              text("版本", 40), text("种类", 10), text("票号", 30), text("内容", 4000),
              text("来源", 40), text("状态哈希", 64), text("前哈希", 64), text("哈希", 64)},
             QStringLiteral("序号"),
             false,
             true,
             true,
             {{QStringLiteral("jilu_票号"), QStringLiteral("票号")}}},
            {QStringLiteral("shezhi"),
             {text("名称", 20), text("值", 200)},
             QStringLiteral("名称"),
             false,
             true,
             true},
        };
    }();
    return tables;
}

FieldKind fieldKind(const Column &column) {
    switch (column.kind) {
        case Kind::Text:
            return FieldKind::Text;
        case Kind::Integer:
            return FieldKind::Integer;
        case Kind::Decimal:
            return FieldKind::Decimal;
        case Kind::DateTime:
            return FieldKind::DateTime;
    }
    return FieldKind::Text;
}

const Table &named(const QString &name) {
    for (const Table &table : all())
        if (table.name == name)
            return table;
    throw Error(QStringLiteral("本程序没有数据表 %1").arg(name));
}

const Column &columnOf(const QString &table, const QString &column) {
    for (const Column &c : named(table).columns)
        if (c.name == column)
            return c;
    throw Error(QStringLiteral("数据表 %1 没有列 %2").arg(table, column));
}

QString sqliteType(const Column &column, int length) {
    switch (column.kind) {
        case Kind::Text:
            return QStringLiteral("VARCHAR(%1)").arg(length);
        case Kind::Integer:
            return QStringLiteral("INTEGER");
        case Kind::Decimal:
            return QStringLiteral("NUMERIC(8,3)");
        case Kind::DateTime:
            return QStringLiteral("DATETIME");
    }
    return {};
}

QString sqliteType(const Column &column) {
    return sqliteType(column, column.length);
}

// The names are the program's own words, written bare as the files have always had them
// (the file's schema keeps the statement's text).
QString sqliteSql(const Table &table) {
    QStringList columns;
    for (const Column &column : table.columns) {
        if (column.serverOnly)
            continue;
        // An INTEGER PRIMARY KEY is the row's own number, which the engine assigns.
        columns << column.name + u' ' + sqliteType(column) +
                       (column.name == table.key ? QStringLiteral(" PRIMARY KEY") : QString());
    }
    QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\n  %2\n);\n")
                      .arg(table.name, columns.join(QStringLiteral(",\n  ")));
    for (const Index &index : table.indexes)
        sql += QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3);\n")
                   .arg(index.name, table.name, index.column);
    return sql;
}

QString sqliteSql() {
    QString sql;
    for (const Table &table : all())
        sql += sqliteSql(table);
    return sql;
}

QString postgresType(const Column &column) {
    switch (column.kind) {
        case Kind::Text:
            return QStringLiteral("varchar(%1) COLLATE \"C\"").arg(column.length);
        case Kind::Integer:
            return QStringLiteral("bigint");
        case Kind::Decimal:
            return QStringLiteral("numeric(19,4)");
        case Kind::DateTime:
            return QStringLiteral("timestamp(3)");
    }
    return {};
}

QString postgresName(const QString &name) {
    QString folded = name;
    for (QChar &c : folded)
        if (c.unicode() < 0x80)
            c = c.toLower();
    return folded;
}

QString postgresSql(const Table &table) {
    QStringList columns;
    QStringList unique;
    for (const Column &column : table.columns) {
        const QString name = quotedIdentifier(postgresName(column.name));
        QString line = name + u' ' + postgresType(column);
        if (column.name == table.key)
            line += table.autoKey ? QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                                  : QStringLiteral(" PRIMARY KEY");
        columns << line;
        if (column.unique)
            unique << QStringLiteral("UNIQUE (%1)").arg(name);
    }
    return QStringLiteral("CREATE TABLE %1 (\n  %2\n);\n")
        .arg(quotedIdentifier(postgresName(table.name)),
             (columns + unique).join(QStringLiteral(",\n  ")));
}

QString postgresIndexSql(const Table &table) {
    QString sql;
    for (const Index &index : table.indexes)
        sql += QStringLiteral("CREATE INDEX %1 ON %2 (%3);\n")
                   .arg(quotedIdentifier(postgresName(index.name)),
                        quotedIdentifier(postgresName(table.name)),
                        quotedIdentifier(postgresName(index.column)));
    return sql;
}

}  // namespace tables
