#pragma once

#include <QString>

// Makes a new database file with the program's four tables and the weighing log, the
// operator's row and one row of scale link settings. Refuses to touch a file that already
// exists.
void createDatabase(const QString &path, const QString &operatorPassword = {});

// The statements that make the tables, for tests that need a variant of them.
QString schemaSql();
