#include "core/startup.h"

#include <sqlite3.h>

#include <QDir>

#include "core/backup/backup.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/register/searchhelpers.h"
#include "core/register/weighlog.h"
#include "data/errors.h"

QString databasePath() {
    return QDir::toNativeSeparators(QDir::currentPath() + QDir::separator() +
                                    QStringLiteral("database.db"));
}

void connectDatabase(Database &database, const QString &path) {
    database.connection().setDatabaseName(path);
    database.connection().open();
    database.transaction().start();
    // Older files get what keeps the searches from scanning every ticket; once, at the first
    // start, and never in the way of a file that cannot be written.
    searchhelpers::addIfMissing(database.transaction());
    // A file made before the weighing log existed gets its table; nothing else changes.
    weighlog::addTableIfMissing(database.transaction());
}

QString databaseWriteProblem(Database &database) {
    Transaction &transaction = database.transaction();
    if (!transaction.isActive())
        return {};
    try {
        Savepoint probe(transaction);
        // A table made and undone: the file and a journal beside it must be writable.
        transaction.connection().execute(
            QStringLiteral("CREATE TABLE main.bangdan_write_probe (x)"));
        probe.rollback();
    } catch (const DatabaseError &error) {
        if (error.resultCode() == SQLITE_BUSY)
            return {};
        return error.text();
    }
    return {};
}

void runStartupBackup(const QString &path, const Clock &clock, Dialogs &dialogs) {
    const DailyBackupResult result = runDailyBackup(path, clock.now());
    if (result.status == DailyBackupResult::Status::Failed)
        dialogs.messageBox(result.message, QStringLiteral("错误"), MessageStyle::Warning);
}
