#include "core/sitesettings.h"

#include "common/weburl.h"
#include "core/schema.h"
#include "core/tables.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace sitesettings {

namespace {

// Characters, as either engine counts a column's length (a character beyond the Basic
// Multilingual Plane is one, not two).
qsizetype characters(const QString &text) {
    return text.toUcs4().size();
}

void storeOne(Connection &connection, const QString &name, const QString &value) {
    if (value.isEmpty()) {
        Statement remove(connection, QStringLiteral("delete from shezhi where 名称 = ?1"));
        remove.bind(1, Value(name));
        remove.execute();
        return;
    }
    // Both engines take the same upsert.
    Statement upsert(connection,
                     QStringLiteral("insert into shezhi (名称, 值) values (?1, ?2) on conflict "
                                    "(名称) do update set 值 = excluded.值"));
    upsert.bind(1, Value(name));
    upsert.bind(2, Value(value));
    upsert.execute();
}

}  // namespace

void addTableIfMissing(Transaction &transaction) {
    ::addTableIfMissing(transaction, Table, tables::sqliteSql(tables::named(Table)));
}

bool present(Connection &connection) {
    return hasTable(connection, Table);
}

QString absentText(Connection &connection) {
    if (isServerDatabase(connection.databaseName()))
        return QStringLiteral(
            "服务器上的数据库还没有站点设置表（shezhi），站点设置无法保存。请先用“bangdan-db "
            "upgrade”升级服务器。");
    return QStringLiteral(
        "数据库文件中还没有站点设置表（shezhi），站点设置无法保存。程序启动时文件须可写入，"
        "才能加上这张表。");
}

Settings read(Connection &connection) {
    Settings settings;
    if (!present(connection))
        return settings;
    Statement rows(connection,
                   QStringLiteral("select 名称, 值 from shezhi where 名称 in (?1, ?2)"));
    rows.bind(1, Value(ProductPageName));
    rows.bind(2, Value(ContactLineName));
    while (rows.step()) {
        const QString name = rows.value(0, FieldKind::Text).asText();
        const QString value = rows.isNull(1) ? QString() : rows.value(1, FieldKind::Text).asText();
        if (name == ProductPageName)
            settings.productPage = value;
        else if (name == ContactLineName)
            settings.contactLine = value;
    }
    return settings;
}

QString productPageProblem(const QString &address) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return {};
    if (characters(text) > maxLength)
        return QStringLiteral("产品页网址不能超过 %1 个字符").arg(maxLength);
    if (!webPageUrl(text).isValid())
        return QStringLiteral("产品页须为 http:// 或 https:// 开头的网址");
    return {};
}

QString contactLineProblem(const QString &line) {
    const QString text = line.trimmed();
    if (characters(text) > maxLength)
        return QStringLiteral("技术支持一栏不能超过 %1 个字").arg(maxLength);
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            return QStringLiteral("技术支持一栏只能写一行文字，不能有换行或制表符");
    }
    return {};
}

void store(Transaction &transaction, const Settings &settings) {
    const Settings trimmed{settings.productPage.trimmed(), settings.contactLine.trimmed()};
    for (const QString &problem :
         {productPageProblem(trimmed.productPage), contactLineProblem(trimmed.contactLine)}) {
        if (!problem.isEmpty())
            throw SettingError(problem);
    }
    Connection &connection = transaction.connection();
    // The program never changes a server's schema; a file got the table at start-up.
    if (!present(connection))
        throw DatabaseError(absentText(connection), DatabaseError::Kind::NoSuchTable);
    Savepoint savepoint(transaction);
    storeOne(connection, ProductPageName, trimmed.productPage);
    storeOne(connection, ContactLineName, trimmed.contactLine);
    savepoint.release();
    transaction.commitRetaining();
}

}  // namespace sitesettings
