#include "core/register/registerrestore.h"

#include <exception>

#include "core/clock.h"
#include "core/database.h"
#include "core/record/chain.h"
#include "core/record/chainhead.h"
#include "core/record/recordformat.h"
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
    if (!failure) {
        // The restored file's own record goes on from the backup's head, saying what replaced
        // the register and where its history stood then.
        Transaction &transaction = database.transaction();
        const ChainHead head = chainhead::read(database.connection());
        chain::Appender appender(transaction);
        Savepoint savepoint(transaction);
        appender.keepsRecord();
        appender.append(
            chain::authorOf(database, tickets.clock(), tickets.operatorName()),
            {recordformat::kind::Restored, QString(),
             recordformat::changeText({{QStringLiteral("文件"), Value(), Value(backupPath)},
                                       {QStringLiteral("记录头"), Value(),
                                        head.isEmpty() ? Value() : Value(head.text())}}),
             QString(), QString()});
        savepoint.release();
        transaction.commitRetaining();
    }
    if (failure)
        std::rethrow_exception(failure);
    return result;
}
