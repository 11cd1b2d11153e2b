#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// A SQLite file opened with a connection of its own, for the work on whole files that the
// program's connection does not do: copies, checks of a backup, restores. Closed with the
// object. Failures throw DatabaseError with the engine's own text.
class SqliteFile {
public:
    enum class Access { ReadOnly, ReadWrite, Create };
    SqliteFile(const QString &path, Access access);
    ~SqliteFile();
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    void execute(const QByteArray &sql);
    // Closes now, so that a failure to finish writing is seen; `what` goes before the engine's
    // text.
    void close(const QString &what);
    // Asked every few thousand engine steps while a statement runs; false interrupts it, which
    // then fails with the kind Interrupted.
    void setProgress(std::function<bool()> keepGoing);

private:
    friend class SqliteRows;
    friend class Backup;
    [[noreturn]] void fail(const QString &what, int rc) const;
    QString engineText(int rc) const;

    sqlite3 *db_ = nullptr;
    std::function<bool()> keepGoing_;
};

// A prepared statement on a SqliteFile, finalized with the object.
class SqliteRows {
public:
    SqliteRows(SqliteFile &file, const char *sql);
    ~SqliteRows();
    SqliteRows(const SqliteRows &) = delete;
    SqliteRows &operator=(const SqliteRows &) = delete;

    void bind(int index, const QString &text);
    bool next();
    QString text(int column) const;
    qint64 integer(int column) const;

private:
    SqliteFile &file_;
    sqlite3_stmt *stmt_ = nullptr;
};

// "PRAGMA integrity_check" on the file: its findings, "ok" alone for a whole file.
QStringList integrityCheck(SqliteFile &file);
