#pragma once

#include <QString>

class SqliteFile;

namespace backupfile {

// Refuses a backup whose schema is not one this program made or upgrades: a table or a
// column the program reads is missing, a table has a column every insert would have to fill,
// a trigger or a view is there that the program never makes (each would change what a save
// stores or a search finds), a table of the program is defined otherwise than the program
// defines it (another type, constraint, conflict clause or table option, a UNIQUE, partial or
// expression index: each would change what a save stores or keeps, or make it fail), or no
// user could log in afterwards. A plain index of the site's own, a column the program never
// writes (with at most a default) and a table of the site's own stay. `name` is the file as the
// operator knows it. Throws BackupError with the reason.
void requireProgramSchema(SqliteFile &backup, const QString &name);

}  // namespace backupfile
