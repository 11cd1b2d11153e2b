#include "core/schema.h"

#include <QFile>
#include <QFileInfo>

#include "core/account/password.h"
#include "core/register/searchhelpers.h"
#include "core/tables.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

void createDatabase(const QString &path, const QString &operatorPassword) {
    // Made here, empty and readable by its owner only (it holds the password hashes); the
    // engine keeps the mode of the file it opens, and gives its journal the same.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (QFileInfo::exists(path))
            throw DatabaseError(QStringLiteral("文件已存在，不会覆盖：%1").arg(path));
        throw DatabaseError(QStringLiteral("无法创建文件：%1（%2）").arg(path, file.errorString()));
    }
    file.close();
    Connection connection;
    connection.setDatabaseName(path);
    connection.open();
    connection.execute(QStringLiteral("BEGIN"));
    // The site's settings' table empty: a new register opens no product page and shows no
    // support line until the site sets them.
    connection.execute(tables::sqliteSql());
    Statement user(connection,
                   QStringLiteral("INSERT INTO yonghu (mingcheng, kouling) VALUES ('操作员', ?)"));
    user.bind(1, Value(password::hash(operatorPassword)));
    user.execute();
    connection.execute(QStringLiteral(
        "INSERT INTO tongxun (端口, 波特率, 载波位, 停止位, 校验位, 型号代码, 单位, 传输, 允差, "
        "下限) VALUES ('/dev/ttyS0', 9600, 8, 0, 0, 1, '公斤', 0, 20, 0.1)"));
    searchhelpers::add(connection);
    connection.execute(QStringLiteral("COMMIT"));
}

// The engine supplies the lookup statement, with the table name as its one parameter; a single row
// is enough for true.
bool hasTable(Connection &connection, const QString &table) {
    Statement find(connection, connection.engine().tableLookupSql());
    find.bind(1, Value(table));
    return find.step();
}

bool hasColumn(Connection &connection, const QString &table, const QString &column) {
    Statement read(connection,
                   QStringLiteral("PRAGMA table_info(%1)").arg(quotedIdentifier(table)));
    while (read.step()) {
        if (read.value(1, FieldKind::Text).asText().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void addColumnIfMissing(Transaction &transaction, const QString &table, const QString &column,
                        const QString &type) {
    if (!transaction.isActive())
        return;
    try {
        Connection &connection = transaction.connection();
        // The table is looked up first because hasColumn is also false for a missing table, and
        // ALTER TABLE would then fail.
        if (!hasTable(connection, table) || hasColumn(connection, table, column)) {
            transaction.endRead();
            return;
        }
        Savepoint savepoint(transaction);
        // The names are quoted but the type goes in as it is, so it must be valid SQL written by
        // the program, not outside text.
        connection.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                               .arg(quotedIdentifier(table), quotedIdentifier(column), type));
        savepoint.release();
        transaction.commitRetaining();
    } catch (const DatabaseError &) {
        // Read-only or locked: the column reads as missing, and its setting as off.
    }
}

void addTableIfMissing(Transaction &transaction, const QString &table, const QString &sql) {
    if (!transaction.isActive())
        return;
    try {
        // Only a file without the table is written to: one that has it is not even locked.
        if (hasTable(transaction.connection(), table)) {
            transaction.endRead();
            return;
        }
        Savepoint savepoint(transaction);
        // The lookup goes by `table` alone, so the statement must make exactly that name;
        // otherwise the lookup would miss it at the next start and run the statement again.
        transaction.connection().execute(sql);
        savepoint.release();
        transaction.commitRetaining();
    } catch (const DatabaseError &) {
        // Read-only or locked: the program works as it did without the table.
    }
}
