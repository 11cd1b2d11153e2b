/*
 * Gives a SQLite connection and a prepared statement owners that close and finalize them, and
 * turns failing result codes into std::runtime_error. A statement only borrows the connection's
 * handle, so it must be destroyed before its connection. Callers bind, call step() until it
 * returns false, and read columns between steps.
 */
#pragma once

// The bare SQLite C API as the floors use it: a connection and a prepared statement, nothing
// held beyond what the engine holds.

#include <sqlite3.h>

#include <QString>
#include <stdexcept>
#include <string>

// SQLITE_ROW and SQLITE_DONE are sqlite3_step's normal answers, so they pass as well.
inline void check(sqlite3 *db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

inline void exec(sqlite3 *db, const char *sql) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

inline std::string utf8(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

struct RawDb {
    sqlite3 *db = nullptr;
    explicit RawDb(const QString &path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            // The message belongs to the connection, so it is copied before the close. A
            // constructor that throws gets no destructor call, hence the close here.
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error(message);
        }
    }
    ~RawDb() { sqlite3_close(db); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;
};

struct RawStatement {
    sqlite3 *db;
    sqlite3_stmt *stmt = nullptr;
    RawStatement(sqlite3 *database, const char *sql) : db(database) {
        check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    }
    RawStatement(sqlite3 *database, const QString &sql)
        : RawStatement(database, sql.toUtf8().constData()) {}
    ~RawStatement() { sqlite3_finalize(stmt); }
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    bool step() {
        const int rc = sqlite3_step(stmt);
        check(db, rc);
        return rc == SQLITE_ROW;
    }
    void text(int index, const std::string &value) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the value may be a temporary, as in
        // the named overload.
        check(db,
              sqlite3_bind_text(stmt, index, value.data(), int(value.size()), SQLITE_TRANSIENT));
    }
    // Binds a named parameter (":name") when the statement has it.
    void text(const char *name, const QString &value) {
        if (const int index = sqlite3_bind_parameter_index(stmt, name))
            text(index, utf8(value));
    }
    // The pointer lasts at most until the next step or the finalize, and is null for an SQL NULL.
    const char *columnText(int column) const {
        return reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    }
};
