#pragma once

#include <QString>

class TDataModule1;

// "database.db" in the process's working directory (not the program's folder).
QString databasePath();

// Names the database file, connects and starts the one transaction. Errors are thrown with
// the engine's text; the caller reports them and ends the program.
void connectDatabase(TDataModule1 &dataModule, const QString &path = databasePath());
