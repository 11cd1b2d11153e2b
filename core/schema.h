#pragma once

#include <QString>

class Connection;
class Transaction;

// Makes a new database file with the program's four tables, the weighing log, the vehicle
// records and the site's settings (none set), the operator's row and one row of scale link
// settings. Refuses to touch a file that already
// exists.
void createDatabase(const QString &path, const QString &operatorPassword = {});

// True when the database the connection is open to has the table `table`.
bool hasTable(Connection &connection, const QString &table);

// On a database file: true when `table` has the column `column` (in any case).
bool hasColumn(Connection &connection, const QString &table, const QString &column);

// At start-up: adds the column to a file's table that lacks it, and commits at once; like
// addTableIfMissing, a file that cannot be written now is left as it is. Never throws.
void addColumnIfMissing(Transaction &transaction, const QString &table, const QString &column,
                        const QString &type);

// At start-up: runs `sql` (which makes `table`) on a database file that lacks the table and
// commits at once, touching nothing else. A file that cannot be written now (read-only, locked
// by another program) keeps working as before. Never throws.
void addTableIfMissing(Transaction &transaction, const QString &table, const QString &sql);
