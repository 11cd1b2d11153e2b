#pragma once

#include <QString>

#include "core/backup/backup.h"

struct sqlite3;
struct sqlite3_stmt;

// The engine's own API for the work on whole files that the program's connection does not do:
// copies, checks of a backup, restores.
namespace backupfile {

// One engine connection of our own, closed with the object.
class Handle {
public:
    Handle(const QString &path, int flags);
    ~Handle();
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    sqlite3 *get() const { return db_; }

    void execute(const QByteArray &sql);
    // Closes now, so that a failure to finish writing is seen.
    void close(const QString &what);

    QString engineText(int rc) const;
    [[noreturn]] void fail(const QString &what, int rc) const;

private:
    sqlite3 *db_ = nullptr;
};

// A prepared statement of a Handle, finalized with the object.
class Rows {
public:
    Rows(Handle &handle, const char *sql);
    ~Rows();
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;

    void bind(int index, const QString &text);
    bool next();
    QString text(int column) const;
    qint64 integer(int column) const;

private:
    Handle &handle_;
    sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace backupfile
