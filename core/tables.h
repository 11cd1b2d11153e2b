#pragma once

#include <QString>
#include <vector>

#include "data/field.h"

// Every table of the program, described once for both engines: each column's kind and width,
// the keys and the indexes both have. The file's statements and the server's are made from it,
// each engine through its own type map, so that a column holds the same on either.
namespace tables {

struct Column {
    enum class Kind { Text, Integer, Decimal, DateTime };
    QString name;  // as the file writes it
    Kind kind;
    int length = 0;  // characters a text column holds
    // The narrower width that files made by earlier versions declare (0: none). The engine
    // holds any text in either, so such a file stays the program's own.
    int fileLengthBefore = 0;
    bool laterInFiles = false;  // a file made before it lacks it; the program works without it
    bool serverOnly = false;    // kept on a server only: a file has one station
    bool unique = false;        // one row a value (a server-only column's rule)
};

// An index of one column that the file and the server both have, under the same name.
struct Index {
    QString name;
    QString column;
};

struct Table {
    QString name;
    std::vector<Column> columns;
    QString key;           // the primary key column; empty for a table without one
    bool autoKey = false;  // the key is assigned when an insert leaves it out
    // Added after the first version of the file or of the server: one made before it may
    // lack the table, and the program then works without it (a file gets it at start-up, a
    // server at its upgrade).
    bool laterInFiles = false;
    bool laterOnServers = false;
    std::vector<Index> indexes = {};
};

// The station name column of the scale link settings, on a server only: each station has its
// own row, and the row whose station name is NULL is the site's template.
inline constexpr const char *stationColumn = "站名";

// Every table, in the order they are made and copied.
const std::vector<Table> &all();

// The table named so (exactly as described); throws Error for a name the program never made.
const Table &named(const QString &name);
// Its column named so (exactly as described); throws Error for one it does not have.
const Column &columnOf(const QString &table, const QString &column);

// The kind of field a statement reads the column as.
FieldKind fieldKind(const Column &column);

// The file's declared type of the column, as in "VARCHAR(30)"; with `length` for a text in
// place of its width.
QString sqliteType(const Column &column);
QString sqliteType(const Column &column, int length);
// The statements that make the table and its indexes in a file that lacks them.
QString sqliteSql(const Table &table);
// The statements that make every table a new file has.
QString sqliteSql();

// The server's type of the column: texts in the C collation, so that ticket-number ranges
// stay index ranges and a search folds ASCII letters only, as it does on SQLite; weights as
// numeric(19,4) and times as timestamp(3), which hold every value the program can hold.
QString postgresType(const Column &column);
// The server's name of a table or column: an ASCII name in lower case, the form the server
// folds an unquoted name to, so that a statement naming the file's `ID` in any case without
// quotes ("order by id") finds it, as it does in the file.
QString postgresName(const QString &name);
// The statement that makes the table on the server, without its indexes (its names are the
// server's: postgresName).
QString postgresSql(const Table &table);
// The statements that make the indexes both engines have, on the server.
QString postgresIndexSql(const Table &table);

}  // namespace tables
