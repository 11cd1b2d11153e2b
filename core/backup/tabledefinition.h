#pragma once

#include <QString>
#include <optional>
#include <vector>

// A table's definition as the engine keeps it (the CREATE TABLE statement in the file's
// schema), read into its parts so that two definitions compare by structure: whitespace,
// comments, the letter case of keywords and names and the quoting of names make no difference,
// nor does the order of a column's constraints or of the table's options. String literals keep
// their case, as the engine does.
namespace backupfile {

// One part of a definition: a constraint of a column or of the table, or a table option.
struct Clause {
    QString form;  // the comparable form; a constraint's own name left out
    QString text;  // as the file writes it, for the operator
};

struct ColumnDefinition {
    QString name;  // as written, without its quotes
    QString type;  // the declared type's comparable form, empty for none
    QString typeText;
    std::vector<Clause> constraints;  // a no-op NULL left out
};

struct TableDefinition {
    std::vector<ColumnDefinition> columns;
    std::vector<Clause> constraints;  // PRIMARY KEY (…), UNIQUE (…), CHECK (…), FOREIGN KEY …
    std::vector<Clause> options;      // WITHOUT ROWID, STRICT
};

// The parts of an ordinary table's CREATE TABLE statement; none for anything else (a virtual
// table, text that is not a whole statement).
std::optional<TableDefinition> readTableDefinition(const QString &sql);

// The comparable form of a piece of SQL on its own (a declared type or a default as the
// engine's pragmas give it); empty when it cannot be read.
QString comparableForm(const QString &sql);

}  // namespace backupfile
