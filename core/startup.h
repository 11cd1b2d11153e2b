#pragma once

#include <QString>

class Database;

// "database.db" in the process's working directory (not the program's folder).
QString databasePath();

// Names the database file, connects and starts the one transaction. Errors are thrown with
// the engine's text; the caller reports them and ends the program.
void connectDatabase(Database &database, const QString &path = databasePath());

// Tries a write that is undone at once: the engine's text when the file or its folder cannot
// be written (a read-only file, folder or medium), empty when it can. A lock held by another
// program says nothing about that and counts as writable.
QString databaseWriteProblem(Database &database);
