#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "core/tables.h"

class Connection;

// The program's tables on a PostgreSQL server, as the one description of the tables
// (core/tables.h) gives them in the server's types and names; beside them what only a server
// has: the station column, the upgrade steps, the net check's trigger, the password functions
// and the partial index of unfinished tickets.
namespace serverschema {

using Column = tables::Column;
using Table = tables::Table;

// Every table the program has, in the order they are made and copied, with the server's names.
const std::vector<Table> &tables();

// True when the database the connection is open to has the table.
bool hasTable(Connection &server, const QString &table);

// Connects to the server a "postgresql://" URI names; throws Error for anything else (a file
// name given where the server was meant).
void connect(Connection &server, const QString &uri);

// The functions through which a server's users' passwords are checked and changed (made by
// an upgrade step): true on a server that has them.
bool hasPasswordFunctions(Connection &server);
// The statements that give `role` (quoted) the names of the users and the password functions
// in place of any right it had on the users' table.
QString grantPasswordFunctionsSql(const QString &role);
// The statements that make `owner` (quoted) the owner of the password functions.
QString passwordFunctionsOwnerSql(const QString &owner);

// The station name column of the scale link settings (tables::stationColumn).
inline constexpr const char *stationColumn = tables::stationColumn;

}  // namespace serverschema

namespace serverschema {

// What a newer program needs on a server that an older one made, in the order it came: each
// step tells whether the server has it and makes it (its statements, and the rights the site's
// roles need on what it makes). "bangdan-db migrate" makes every step on a new server and
// "bangdan-db upgrade" the ones an older server lacks; the program itself never changes a
// server's schema. A later program appends its steps to the list.
struct UpgradeStep {
    QString description;  // what it adds, for the operator
    QString presentSql;   // yields a row when the server has it
    std::function<void(Connection &)> make;
};
const std::vector<UpgradeStep> &upgradeSteps();

struct StepDone {
    QString description;
    bool added = false;  // made now, not found made
};
// Makes the steps the server lacks, in order, on the caller's transaction. Throws
// DatabaseError.
std::vector<StepDone> upgrade(Connection &server);

}  // namespace serverschema

// Makes every table of the program on the server the connection is open to, without rows.
// Runs as one statement batch, which the server applies whole or not at all (or inside the
// caller's transaction when one is open). Refuses a database whose encoding is not UTF-8, and
// fails on a database that already has one of the tables.
void createServerSchema(Connection &connection);
