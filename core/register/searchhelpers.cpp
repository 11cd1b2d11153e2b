#include "core/register/searchhelpers.h"

#include "core/register/columns.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace searchhelpers {

namespace {

// The names of one column's helpers; the column names are the program's own, never input.
struct Names {
    QString values, index, onInsert, onUpdate;
};

Names namesOf(const QString &column) {
    const QString key = column == column::Plate ? QStringLiteral("chehao") : QStringLiteral("kehu");
    return {QStringLiteral("bangdan_values_") + key, QStringLiteral("bangdan_by_") + key,
            QStringLiteral("bangdan_values_") + key + QStringLiteral("_insert"),
            QStringLiteral("bangdan_values_") + key + QStringLiteral("_update")};
}

qint64 countOf(Connection &connection, const QString &sql, const QString &pattern = {}) {
    Statement statement(connection, sql);
    if (!pattern.isNull())
        statement.bind(1, Value(pattern));
    return statement.step() ? statement.value(0, FieldKind::Integer).asInteger() : 0;
}

// The distinct values of `column` that ":pattern" matches.
QString matchingValues(const QString &column) {
    return QStringLiteral("select %1 from %2 where %1 like :pattern")
        .arg(column, namesOf(column).values);
}

}  // namespace

const QStringList &columns() {
    static const QStringList searched{column::Plate, column::Customer};
    return searched;
}

bool present(Connection &connection, const QString &column) {
    // A server matches the plain search itself (its engine's match): it has no helpers.
    if (isServerDatabase(connection.databaseName()))
        return false;
    const Names names = namesOf(column);
    Statement find(
        connection,
        QStringLiteral("select count(*) from sqlite_master where name in (?1,?2,?3,?4)"));
    find.bind(1, Value(names.values));
    find.bind(2, Value(names.index));
    find.bind(3, Value(names.onInsert));
    find.bind(4, Value(names.onUpdate));
    return find.step() && find.value(0, FieldKind::Integer).asInteger() == 4;
}

QString makeSql(const QString &column) {
    const Names n = namesOf(column);
    // Made afresh: a part left over from elsewhere may not match what the search expects.
    // INSERT OR IGNORE rather than an upsert, so that older SQLite tools still read the file's
    // triggers.
    return QStringLiteral(
               "DROP TRIGGER IF EXISTS %2; DROP TRIGGER IF EXISTS %3; DROP TABLE IF EXISTS %1;\n"
               "CREATE INDEX IF NOT EXISTS %4 ON bangdan(%5);\n"
               "CREATE TABLE %1 (%5 TEXT PRIMARY KEY) WITHOUT ROWID;\n"
               "INSERT INTO %1 SELECT DISTINCT %5 FROM bangdan WHERE %5 IS NOT NULL;\n"
               "CREATE TRIGGER %2 AFTER INSERT ON bangdan WHEN new.%5 IS NOT NULL BEGIN\n"
               "  INSERT OR IGNORE INTO %1 VALUES (new.%5);\n"
               "END;\n"
               "CREATE TRIGGER %3 AFTER UPDATE OF %5 ON bangdan WHEN new.%5 IS NOT NULL BEGIN\n"
               "  INSERT OR IGNORE INTO %1 VALUES (new.%5);\n"
               "END;\n")
        .arg(n.values, n.onInsert, n.onUpdate, n.index, column);
}

void add(Connection &connection) {
    for (const QString &column : columns()) {
        if (!present(connection, column))
            connection.execute(makeSql(column));
    }
}

void addIfMissing(Transaction &transaction) {
    Connection &connection = transaction.connection();
    try {
        bool missing = false;
        for (const QString &column : columns())
            missing = missing || !present(connection, column);
        if (!missing)
            return;
        Savepoint savepoint(transaction);
        add(connection);
        savepoint.release();
        transaction.commitRetaining();
    } catch (const DatabaseError &) {
        // Read-only, full or busy: the searches scan as they always did.
    }
}

QString condition(Connection &connection, const QString &column, const QString &pattern) {
    const QString like = column + QStringLiteral(" like :pattern");
    if (!columns().contains(column) || !present(connection, column))
        return like;
    const Names n = namesOf(column);
    // A pattern that most values match finds most tickets, which one pass over the table
    // reads faster than the index finds them one by one.
    const qint64 values = countOf(connection, QStringLiteral("select count(*) from ") + n.values);
    const qint64 matching = countOf(
        connection,
        QStringLiteral("select count(*) from %1 where %2 like ?1").arg(n.values, column), pattern);
    if (matching * 4 > values)
        return like;
    // Nor does one that finds many tickets: the index hands over their row ids, and each
    // ticket is then looked up by its own, in the order they were stored. Up to about one ticket
    // in six the lookups win (measured on a million tickets: 100,000 found in 150 ms against the
    // pass's 200 ms; 190,000 in 230 ms against 210). The index counts them without reading a
    // ticket; the largest row id stands for the number of tickets. Below a thousand tickets found
    // either way takes a few milliseconds.
    const qint64 found = countOf(connection,
                                 QStringLiteral("select count(*) from bangdan where %1 in (%2)")
                                     .arg(column, matchingValues(column)),
                                 pattern);
    if (found > 1000 &&
        found * 6 > countOf(connection, QStringLiteral("select max(rowid) from bangdan")))
        return like;
    return viaHelpers(column);
}

QString storedOrder(const Connection &connection) {
    // A server has no row ids: its ticket numbers are the times they were made.
    if (isServerDatabase(connection.databaseName()))
        return QStringLiteral(" order by 票号");
    return QStringLiteral(" order by rowid");
}

QString viaHelpers(const QString &column) {
    // The row ids first, then the tickets: SQLite keeps the ids of the subquery sorted, so the
    // tickets are read in their stored order with no sort of whole rows afterwards.
    return QStringLiteral("rowid in (select rowid from bangdan where %1 in (%2))")
        .arg(column, matchingValues(column));
}

}  // namespace searchhelpers
