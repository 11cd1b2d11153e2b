#pragma once

#include <QString>
#include <QStringList>

class Connection;
class Transaction;

// What lets a text search of the ticket list ("车号", "客户") skip the scan of every ticket:
// an index on the column and a table of the column's distinct values, kept current by
// triggers. The operator's "%text%" is matched against the few distinct values, and the index
// then finds exactly the tickets that hold one of them, the same rows a LIKE over the whole
// table gives. Values whose tickets are gone stay in the table; they find nothing.
namespace searchhelpers {

// The ticket columns that have the helpers.
const QStringList &columns();

// True when the file has every part of the helpers of `column`; false on a server, whose
// searches are its engine's own match.
bool present(Connection &connection, const QString &column);

// The statements that make the helpers of `column` afresh on a file (dropping a part left
// over) and fill its table of values from the tickets.
QString makeSql(const QString &column);

// Makes what is missing, on the caller's transaction (a new file's, or a savepoint), and
// fills the tables of values from the tickets. Throws DatabaseError.
void add(Connection &connection);

// Adds the helpers to a file that lacks them, in a savepoint of the program's transaction,
// committed. A file that cannot be written (read-only, or another program holds it) is left as
// it is; its searches scan. Never throws.
void addIfMissing(Transaction &transaction);

// The condition that selects the tickets whose `column` is LIKE ":pattern" through the
// helpers: the matching distinct values, then their tickets through the index.
QString viaHelpers(const QString &column);

// The condition that selects the tickets whose `column` is LIKE the parameter ":pattern":
// through the helpers when the file has them and the pattern is selective, otherwise the LIKE
// itself. Either selects the same rows.
QString condition(Connection &connection, const QString &column, const QString &pattern);

// The clause that lists found tickets in the order they were stored (" order by …").
QString storedOrder(const Connection &connection);

}  // namespace searchhelpers
