/*
 * Sets up the program's one database connection and tries out whether its file can be written.
 */
#include "app/startup.h"

#include <sqlite3.h>

#include <QDir>

#include "app/datamodule.h"
#include "data/errors.h"

QString databasePath() {
    return QDir::toNativeSeparators(QDir::currentPath() + QDir::separator() +
                                    QStringLiteral("database.db"));
}

void connectDatabase(TDataModule1 &dataModule, const QString &path) {
    // The name comes before open, which uses it, and the transaction starts on the open
    // connection.
    dataModule.SQLite3Connection1.setDatabaseName(path);
    dataModule.SQLite3Connection1.open();
    dataModule.SQLTransaction1.start();
}

QString databaseWriteProblem(TDataModule1 &dataModule) {
    Transaction &transaction = dataModule.SQLTransaction1;
    if (!transaction.isActive())
        return {};
    try {
        Savepoint probe(transaction);
        // A table made and undone: the file and a journal beside it must be writable.
        transaction.connection().execute(
            QStringLiteral("CREATE TABLE main.bangdan_write_probe (x)"));
        probe.rollback();
    } catch (const DatabaseError &error) {
        // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, SQLITE_BUSY. A
        // lock held elsewhere is not reported as a write problem.
        if ((error.code() & 0xff) == SQLITE_BUSY)
            return {};
        return error.text();
    }
    return {};
}
