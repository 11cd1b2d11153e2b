#pragma once

#include <QString>
#include <QStringList>

// Files the program writes under a name of its own and renames when whole (backups, exports):
// ".bangdan-partial-<target name>.XXXXXX" in the target's folder. One that a kill or a power cut
// left behind is removed later; one still being written is locked by its writer and kept.

inline const QString partialPrefix = QStringLiteral(".bangdan-partial-");

// An advisory lock on a file being written, held until it is renamed or removed: a file that
// another program is still writing is never taken for one left behind.
class PartialLock {
public:
    explicit PartialLock(const QString &path);
    ~PartialLock();
    PartialLock(const PartialLock &) = delete;
    PartialLock &operator=(const PartialLock &) = delete;

private:
    int fd_;
};

// Removes the partial files of `folder` that no one is writing (with the journals beside them),
// and the hidden names of `earlierNames` (patterns of names that earlier versions wrote
// unlocked). Returns how many went.
int removePartialFiles(const QString &folder, const QStringList &earlierNames = {});

// What the program's start removes: left-behind partial files in the folder of the database
// file (exports, where they go by default) and in its "backup/" folder, with the names earlier
// versions used there.
int removeLeftoverPartialFiles(const QString &databasePath);
