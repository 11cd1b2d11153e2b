#pragma once

#include <QString>

class SqliteFile;

namespace backupfile {

// Refuses a backup whose schema is not one this program made or upgrades: a table or a
// column the program reads is missing, a table has a column every insert would have to fill,
// a trigger or a view is there that the program never makes (each would change what a save
// stores or a search finds), or no user could log in afterwards. `name` is the file as the
// operator knows it. Throws BackupError with the reason.
void requireProgramSchema(SqliteFile &backup, const QString &name);

}  // namespace backupfile
