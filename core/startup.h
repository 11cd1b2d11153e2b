#pragma once

#include <QString>

class Clock;
class Database;
class Dialogs;

// "database.db" in the process's working directory (not the program's folder).
QString databasePath();

// Names the database file, connects and starts the one transaction, and adds the weighing
// log's table to a file that lacks it (when the file can be written). Errors are thrown with
// the engine's text; the caller reports them and ends the program.
void connectDatabase(Database &database, const QString &path = databasePath());

// Tries a write that is undone at once: the engine's text when the file or its folder cannot
// be written (a read-only file, folder or medium), empty when it can. A lock held by another
// program says nothing about that and counts as writable.
QString databaseWriteProblem(Database &database);

// Right after a successful login: the day's automatic copy of the database file into "backup/"
// beside it, made at the first start of the day. A copy that fails is said once in a message
// box; it never keeps the operator out.
void runStartupBackup(const QString &path, const Clock &clock, Dialogs &dialogs);
