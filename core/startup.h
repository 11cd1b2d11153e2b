#pragma once

#include <QString>
#include <memory>

#include "core/backup/dailybackupjob.h"

class Clock;
class Database;
class Dialogs;

// "database.db" in the process's working directory (not the program's folder).
QString databasePath();

// Names the database, connects and starts the one transaction. What differs between a file of
// this PC and a server that several stations share is said here, in one place:
// - a file gets the search helpers and the tables added after it was made (the weighing log,
//   the vehicle records, the site's settings) when it lacks them (when it can be written);
// - on a server the station (`database.station()`, required) takes its lock, so that a second
//   program under the same station name is refused; a schema that "bangdan-db migrate" has not
//   made is refused with a message naming it; the station's first start copies the site's
//   template of the scale settings for it. Nothing else is added to the server's schema.
// Errors are thrown with the engine's text (StationError for a refused station); the caller
// reports them and ends the program.
void connectDatabase(Database &database, const QString &path = databasePath());

// At login: the operator's message when the register cannot be written, empty when it can.
// On a file, a write that is undone at once (a read-only file, folder or medium); a lock held
// by another program says nothing about that and counts as writable. On a server, the
// sign-in's rights on the tickets and a server that takes no writes.
QString databaseWriteProblem(Database &database);

// Right after a successful login: the day's automatic copy of the database file into "backup/"
// beside it, made at the first start of the day, on a thread of its own while the operator
// works. A copy that fails is said once in a message box when it ends (as are copies dated
// after the computer's clock); it never keeps the operator out. A server has no file here and
// keeps its own copies: nothing is started. First the files that a killed export or copy left
// half written in the database's folder and "backup/" are removed (removeLeftoverPartialFiles).
// The caller keeps the job until the program ends.
std::unique_ptr<DailyBackupJob> runStartupBackup(const QString &path, const Clock &clock,
                                                 Dialogs &dialogs);
