#include "data/backup.h"

#include <sqlite3.h>

#include "data/errors.h"
#include "data/messages.h"
#include "data/sqliteengine.h"
#include "data/sqlitefile.h"

namespace {

// A copy in many steps reads this many pages at a time (1 MiB of 4 KiB pages): a few
// milliseconds under the source's read lock, which is all a save waits for.
constexpr int pagesPerStep = 256;
// Every this many steps the pages written so far are synced to the destination's disk. Left to
// the kernel, gigabytes of unwritten pages make it stall the copy's writes in the middle of a
// step, with the source's read lock held, and every save waits for that.
constexpr int stepsBetweenSyncs = 64;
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

void Backup::syncDestination() noexcept {
    sqlite3_file *file = nullptr;
    if (sqlite3_file_control(destination_.db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) ==
            SQLITE_OK &&
        file && file->pMethods)
        // A failed sync is met again, and reported, by the commit at the end.
        file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
}

void Backup::finish() noexcept {
    if (backup_)
        sqlite3_backup_finish(backup_);
    backup_ = nullptr;
}

void Backup::run(Steps steps, int maxStarts) {
    int stepped = SQLITE_OK;
    starts_ = 1;
    if (steps == Steps::One) {
        stepped = sqlite3_backup_step(backup_, -1);
    } else {
        // The copy never takes the rest in one step, however often it starts again: that step
        // would hold every save of the program for as long as the whole file takes to read.
        // Between two steps the read lock is let go; a writer waiting for it has already
        // claimed the file (its pending lock), so the next step waits for that save instead
        // of keeping it out.
        int naps = 0, remaining = -1;
        for (int step = 1;; ++step) {
            stepped = sqlite3_backup_step(backup_, pagesPerStep);
            if (stepped == SQLITE_OK) {
                naps = 0;
                if (step % stepsBetweenSyncs == 0)
                    syncDestination();
                const int left = sqlite3_backup_remaining(backup_);
                if (remaining >= 0 && left > remaining && ++starts_ > maxStarts)
                    break;
                remaining = left;
                continue;
            }
            if (isBusy(stepped) && naps++ < busyNaps) {
                sqlite3_sleep(50);
                continue;
            }
            break;
        }
    }
    if (stepped == SQLITE_OK) {
        finish();
        throw DatabaseError(messages::copyKeptChanging(maxStarts), DatabaseError::Kind::Aborted);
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
