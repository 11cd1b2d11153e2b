#pragma once

#include <QString>
#include <QStringList>

// The program's statement text in PostgreSQL's form: ":name", "?" and "?N" parameters become
// "$N" (a name used twice is one parameter), and LIKE matches as SQLite's does: ASCII letters
// without regard to case (ILIKE, in the database's C collation), "%" and "_" as wildcards and
// "\" as an ordinary character (ESCAPE ''). `names` receives each parameter's name by number
// (empty for a "?").
QString pgStatementText(const QString &sql, QStringList *names);
// True for a statement that may write, which needs the transaction.
bool pgStatementWrites(const QString &sql);
