#pragma once

#include <QString>
#include <functional>
#include <vector>

class Connection;

// The program's tables on a PostgreSQL server, in types that hold every value the program can
// hold: weights as numeric(19,4) (the whole range of the fixed-point values), times as
// timestamp(3) (milliseconds, years 1 to 9999), texts as the SQLite file declares them and in
// the C collation, so that ticket-number ranges stay index ranges and a search folds ASCII
// letters only, as it does on SQLite.
namespace serverschema {

struct Column {
    enum class Kind { Text, Integer, Decimal, DateTime };
    QString name;
    Kind kind;
    int length = 0;  // characters a text column holds
};

struct Table {
    QString name;
    std::vector<Column> columns;
    QString key;           // the primary key column; empty for a table without one
    bool autoKey = false;  // the key is assigned by the server when an insert leaves it out
    // Added after the first server version: a server made before it may lack the table, and
    // the program then works without it until the server is upgraded.
    bool addedLater = false;
};

// Every table the program has, in the order they are made and copied.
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

// The station name column of the scale link settings: each station has its own row, and the
// row whose station name is NULL is the site's template.
inline constexpr const char *stationColumn = "站名";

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
