#include "core/register/registerrestore.h"

#include <exception>

#include "core/clock.h"
#include "core/database.h"
#include "core/register/ticketregister.h"
#include "core/startup.h"

std::optional<BackupCheck> checkForRestore(const QString &path, const CheckProgress &keepGoing) {
    try {
        return checkBackup(path, keepGoing);
    } catch (const BackupCancelled &) {
        return std::nullopt;
    }
}

RestoreResult restoreRegister(TicketRegister &tickets, const QString &backupPath,
                              const BackupCheck &checked) {
    Database &database = tickets.database();
    const QString path = database.connection().databaseName();
    tickets.tickets().close();
    database.connection().close();
    RestoreResult result;
    std::exception_ptr failure;
    try {
        result = restoreDatabase(backupPath, checked, path, tickets.clock().now());
    } catch (...) {
        // Said only once the register has its file again.
        failure = std::current_exception();
    }
    connectDatabase(database, path);
    tickets.views().openToday();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}
