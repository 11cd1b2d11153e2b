#include "core/serverschema.h"

#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace serverschema {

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

QString typeOf(const Column &column) {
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

}  // namespace

const std::vector<Table> &tables() {
    // The argon2 hash the program stores is at most 128 bytes (libsodium's string form).
    // Names are quoted identifiers here: ASCII ones are written in lower case, the form the
    // server folds an unquoted name to, so that statements naming the file's `ID` in any case
    // without quotes ("order by id") find it, as they do in the file.
    static const std::vector<Table> all = {
        {QStringLiteral("bangdan"),
         {text("票号", 30), text("客户", 50), text("车号", 12), text("品名", 20), text("规格", 30),
          decimal("毛重"), dateTime("毛重日期"), decimal("皮重"), dateTime("皮重日期"),
          text("过磅员", 10), text("监磅员", 10), text("备注", 100), decimal("净重"),
          text("大写", 100)},
         QStringLiteral("票号")},
        {QStringLiteral("xinxi"),
         {integer("id"), text("分类", 10), text("名称", 50)},
         QStringLiteral("id"),
         true},
        {QStringLiteral("tongxun"),
         {integer("id"), text(stationColumn, 30), text("端口", 20), integer("波特率"),
          integer("载波位"), integer("停止位"), integer("校验位"), integer("型号代码"),
          text("单位", 2), integer("传输"), decimal("允差"), decimal("下限"), integer("自动打印")},
         QStringLiteral("id"),
         true},
        {QStringLiteral("yonghu"), {text("mingcheng", 20), text("kouling", 128)}, QString()},
        {QStringLiteral("guobang_log"),
         {integer("id"), text("票号", 30), text("列名", 10), text("旧值", 100), text("新值", 100),
          text("来源", 2), text("操作员", 20), dateTime("时间")},
         QStringLiteral("id"),
         true},
        {QStringLiteral("cheliang"),
         {text("车号", 12), decimal("皮重"), dateTime("皮重日期"), integer("有效天数"),
          text("客户", 50), text("品名", 20), text("规格", 30), decimal("核定载重"),
          text("备注", 100)},
         QStringLiteral("车号"),
         false,
         true},
    };
    return all;
}

bool hasTable(Connection &server, const QString &table) {
    Statement find(server, QStringLiteral("SELECT to_regclass(?)::text"));
    find.bind(1, Value(quotedIdentifier(table)));
    return find.step() && !find.isNull(0);
}

void connect(Connection &server, const QString &uri) {
    if (!isServerDatabase(uri))
        // Not repeated: a mistyped address may still hold a password.
        throw Error(QStringLiteral("服务器地址应以 postgresql:// 开头"));
    server.setDatabaseName(uri);
    server.open();
}

namespace {

// A search of the plates or the customers ("%text%", ILIKE in the C collation) finds its
// tickets through a trigram index instead of reading every ticket. The index only narrows the
// tickets down: each one it names is checked against the pattern itself, so the rows found
// are those of a scan, whatever the index makes of case, wildcards or Chinese.
UpgradeStep trigramIndex(const char *column) {
    const QString name = QStringLiteral("bangdan_%1_trgm").arg(QString::fromUtf8(column));
    const QString description =
        QStringLiteral("%1搜索的三元组索引（%2）").arg(QString::fromUtf8(column), name);
    return {description,
            QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND "
                           "indexname = '%1'")
                .arg(name),
            [name, column](Connection &server) {
                server.execute(
                    QStringLiteral("CREATE INDEX %1 ON bangdan USING gin (%2 "
                                   "gin_trgm_ops)")
                        .arg(quotedIdentifier(name), quotedIdentifier(QString::fromUtf8(column))));
            }};
}

}  // namespace

const std::vector<UpgradeStep> &upgradeSteps() {
    static const std::vector<UpgradeStep> steps = {
        // A trusted extension of the server's own package: the database's owner may add it.
        {QStringLiteral("三元组匹配扩展 pg_trgm"),
         QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm'"),
         [](Connection &server) {
             server.execute(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
         }},
        trigramIndex("车号"),
        trigramIndex("客户"),
    };
    return steps;
}

std::vector<StepDone> upgrade(Connection &server) {
    std::vector<StepDone> done;
    for (const UpgradeStep &step : upgradeSteps()) {
        Statement present(server, step.presentSql);
        const bool found = present.step();
        present.reset();
        if (!found)
            step.make(server);
        done.push_back({step.description, !found});
    }
    return done;
}

}  // namespace serverschema

void createServerSchema(Connection &connection) {
    {
        Statement encoding(connection, QStringLiteral("SHOW server_encoding"));
        const QString name =
            encoding.step() ? encoding.value(0, FieldKind::Text).asText() : QString();
        if (name != u"UTF8")
            throw DatabaseError(
                QStringLiteral("数据库的编码不是 UTF-8（%1），无法保存中文：请用 ENCODING "
                               "'UTF8' 新建数据库")
                    .arg(name));
    }
    QString sql;
    for (const serverschema::Table &table : serverschema::tables()) {
        QStringList columns;
        for (const serverschema::Column &column : table.columns) {
            QString line = quotedIdentifier(column.name) + u' ' + serverschema::typeOf(column);
            if (column.name == table.key)
                line += table.autoKey ? QStringLiteral(
                                            " GENERATED BY DEFAULT AS IDENTITY "
                                            "PRIMARY KEY")
                                      : QStringLiteral(" PRIMARY KEY");
            columns << line;
        }
        if (table.name == u"tongxun")
            columns << QStringLiteral("UNIQUE (%1)")
                           .arg(quotedIdentifier(QString::fromUtf8(serverschema::stationColumn)));
        sql += QStringLiteral("CREATE TABLE %1 (\n  %2\n);\n")
                   .arg(quotedIdentifier(table.name), columns.join(QStringLiteral(",\n  ")));
    }
    // The weighing log is read ticket by ticket.
    sql += QStringLiteral("CREATE INDEX %1 ON guobang_log (%2);\n")
               .arg(quotedIdentifier(QStringLiteral("guobang_log_票号")),
                    quotedIdentifier(QStringLiteral("票号")));
    connection.execute(sql);
}
