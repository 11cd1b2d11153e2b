#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "core/record/chainhead.h"
#include "data/errors.h"

class Transaction;

// A backup, check or restore that could not be done; the text is for the operator, the code the
// engine's extended result code where the engine failed (0 otherwise).
class BackupError : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// The operator cancelled the check of a backup.
class BackupCancelled : public BackupError {
public:
    using BackupError::BackupError;
};

// Asked now and then during a long check; false cancels it.
using CheckProgress = std::function<bool()>;

struct BackupOptions {
    // The most pages the copy may take, 0 for no limit; a copy that needs more fails as on a full
    // disk.
    int maxPages = 0;
};

struct BackupResult {
    QString path;
    // The program's transaction held written but uncommitted rows: they are not in the copy.
    bool uncommittedChanges = false;
    // The copy's own chain head, written beside it (headFilePath); empty without a record.
    ChainHead head;
};

// The companion file beside a copy, "<copy>.head": the copy's chain head as one line
// "SEQ:HASH", so that the history up to it is pinned outside the copy too. A copy of a register
// without a record has none.
QString headFilePath(const QString &copyPath);

// "backup/database-YYYYMMDD-HHMMSS.db" in the database file's folder.
QString defaultBackupPath(const QString &databasePath, const QDateTime &now);

// Copies the committed contents of the database file with the engine's online backup, read by a
// connection of its own, so that what the program's connection has written but not committed
// stays out of the copy. The copy is written under a temporary name in the target's folder
// (made when missing) and renamed to the target when whole; on any failure nothing is left
// behind. Its companion file (headFilePath) is written the same way, with the head read from
// the copy itself; a companion left from an earlier file of that name goes when the copy has no
// record. Throws BackupError.
BackupResult backupDatabase(const QString &databasePath, const QString &target,
                            const BackupOptions &options = {});
// The same for the program's open database; reports whether its transaction held uncommitted
// rows. The register's unapplied edits are not in the database at all: the window adds its own
// pending state when it tells the operator.
BackupResult backupDatabase(const Transaction &program, const QString &target,
                            const BackupOptions &options = {});

struct DailyBackupResult {
    enum class Status { Made, AlreadyToday, Failed };
    Status status = Status::Failed;
    QString path;     // the new copy (Made)
    QString message;  // why it failed (Failed), for one message to the operator
    QString warning;  // copies dated after the clock, kept (Made), for one message
    int removed = 0;  // older automatic copies deleted
};

constexpr int automaticBackupsKept = 30;

// The automatic copy of the day: made into "backup/" beside the database as
// "database-auto-YYYYMMDD-HHMMSS.db" unless one of that day exists; then only the newest
// automaticBackupsKept automatic copies stay, ordered by the time in their names (other files
// in the folder are never touched). A copy goes with its companion file, and a companion whose
// automatic copy is gone goes too. The copy just made always stays, and so does a copy dated
// after the clock, which the result's warning names. Copies that were cut off while being
// written (partial files) are removed first. Never throws: a failure is in the result.
DailyBackupResult runDailyBackup(const QString &databasePath, const QDateTime &now);

struct BackupCheck {
    qint64 ticketCount = 0;
    QString newestTicket;  // the greatest 票号, empty without tickets
    QDateTime newestDate;  // its date and time, invalid when it is not a ticket number
    // The file as checked, so that a restore of the same file need not check it again.
    qint64 fileSize = -1;
    QDateTime fileModified;
    // The chain head of the file itself (empty without a record): what a restore records as
    // the head it brought back.
    ChainHead head;
    // The head its companion file holds, when it has one; an empty head for a companion that
    // holds none. A companion that differs from `head` was not written with this file.
    std::optional<ChainHead> companionHead;
    bool companionDiffers() const { return companionHead && *companionHead != head; }
};

// Opens the file read-only and checks that it is a whole database of this program: an SQLite
// file, not cut short, passing "PRAGMA integrity_check", with the program's tables and columns
// each defined as the program defines them (older shapes that the program upgrades pass), no
// trigger or view that the program does not make, and at least one user. Throws BackupError
// with the reason.
// `keepGoing`, when given, is asked now and then; when it answers false the check stops
// with BackupCancelled.
BackupCheck checkBackup(const QString &path, const CheckProgress &keepGoing = {});

struct RestoreResult {
    BackupCheck restored;
    QString previousCopy;  // the copy of the database as it was before
};

// Replaces the contents of the database file with those of a checked backup. The current file
// is first copied into "backup/" beside it ("database-before-restore-YYYYMMDD-HHMMSS.db"). The
// contents are written through the engine into the live file, under its rollback journal: a
// restore cut off at any moment leaves the old contents whole, which the next opening of the
// file brings back. The program's own connection must be closed first (an open one makes the
// restore fail as busy and changes nothing), and opened again afterwards.
// The live file keeps its journal mode, whatever the backup's was. Throws BackupError; when it
// does, the database is unchanged and no copy of it is left behind.
RestoreResult restoreDatabase(const QString &backupPath, const QString &databasePath,
                              const QDateTime &now);
// The same for a backup that checkBackup() has just accepted: it is checked again only when
// the file changed since.
RestoreResult restoreDatabase(const QString &backupPath, const BackupCheck &checked,
                              const QString &databasePath, const QDateTime &now);
