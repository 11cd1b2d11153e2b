#include "data/backup.h"

#include <sqlite3.h>

#include "data/errors.h"
#include "data/sqliteengine.h"
#include "data/sqlitefile.h"

namespace {

// A copy in many steps reads this many pages at a time.
constexpr int pagesPerStep = 1024;
// A write by another connection between two steps starts the copy again; after this many
// starts the rest is read in one step.
constexpr int startsBeforeOneStep = 3;
// How long a step waits for a writer that holds the file, in 50 ms naps.
constexpr int busyNaps = 100;

bool isBusy(int rc) {
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

}  // namespace

Backup::Backup(SqliteFile &destination, SqliteFile &source)
    : destination_(destination), source_(source) {
    backup_ = sqlite3_backup_init(destination.db_, "main", source.db_, "main");
    if (!backup_)
        destination.fail(QString(), sqlite3_errcode(destination.db_));
}

Backup::~Backup() {
    finish();
}

void Backup::finish() noexcept {
    if (backup_)
        sqlite3_backup_finish(backup_);
    backup_ = nullptr;
}

void Backup::run(Steps steps) {
    int stepped = SQLITE_OK;
    if (steps == Steps::One) {
        stepped = sqlite3_backup_step(backup_, -1);
    } else {
        int starts = 1, naps = 0, remaining = -1;
        for (;;) {
            stepped =
                sqlite3_backup_step(backup_, starts > startsBeforeOneStep ? -1 : pagesPerStep);
            if (stepped == SQLITE_OK) {
                const int left = sqlite3_backup_remaining(backup_);
                if (remaining >= 0 && left > remaining)
                    ++starts;
                remaining = left;
                // A moment for a writer that waits for the file.
                sqlite3_sleep(1);
                continue;
            }
            if (isBusy(stepped) && naps++ < busyNaps) {
                sqlite3_sleep(50);
                continue;
            }
            break;
        }
    }
    const int finished = sqlite3_backup_finish(backup_);
    backup_ = nullptr;
    if (stepped == SQLITE_DONE && finished == SQLITE_OK)
        return;
    const int rc = stepped != SQLITE_DONE ? stepped : finished;
    // The engine's text of a failed step is on the connection that met it; a full disk and a
    // lock are said by their code.
    QString text = QString::fromUtf8(sqlite3_errstr(rc));
    const int primary = rc & 0xff;
    if (primary != SQLITE_FULL && !isBusy(rc)) {
        if (sqlite3_errcode(destination_.db_) != SQLITE_OK)
            text = QString::fromUtf8(sqlite3_errmsg(destination_.db_));
        else if (sqlite3_errcode(source_.db_) != SQLITE_OK)
            text = QString::fromUtf8(sqlite3_errmsg(source_.db_));
    }
    throw DatabaseError(text, sqliteErrorKind(rc, text), rc);
}
