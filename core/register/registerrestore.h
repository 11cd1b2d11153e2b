#pragma once

#include <QString>
#include <optional>

#include "core/backup/backup.h"

class TicketRegister;

// "恢复数据" on the register's database file, apart from any widget: the backup is checked first,
// then the file is replaced while the register lets go of it.

// Checks the backup `path` for a restore; empty when the operator stopped the check (`keepGoing`
// answered false). Throws BackupError for a file that is not a whole backup of this program.
std::optional<BackupCheck> checkForRestore(const QString &path, const CheckProgress &keepGoing);

// Replaces the register's database file with the backup `path` that `checked` describes. The
// ticket list and the connection are closed while the file is replaced, and whatever was not
// committed is dropped with them: the caller asks about unsaved tickets first. Restored or not,
// the connection is opened again and today's tickets are shown before this returns, so that a
// failed restore leaves the register working on the file as it was; the restore's error is
// thrown after that.
RestoreResult restoreRegister(TicketRegister &tickets, const QString &backupPath,
                              const BackupCheck &checked);
