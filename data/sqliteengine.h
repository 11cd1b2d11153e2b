#pragma once

#include "data/engine.h"

struct sqlite3;

// SQLite's extended result code of a failure, and its text, as the program's kind.
DatabaseError::Kind sqliteErrorKind(int code, const QString &text);

// The embedded engine: one SQLite file, opened for reading and writing.
class SqliteEngine : public Engine {
public:
    ~SqliteEngine() override;

    void open(const QString &path) override;
    void close() override;
    bool isOpen() const override { return db_ != nullptr; }

    std::unique_ptr<EngineStatement> prepare(Connection &connection, const QString &sql) override;
    int run(const QString &sql) override;

    qint64 lastInsertRowId() const override;
    qint64 totalChanges() const override;
    qint64 changes() const override;
    QString errorMessage() const override;
    int errorCode() const override;

    int begin() override;
    int commit() override;
    int rollback() override;
    bool transactionOpen() const override;
    bool transactionAborted() const override { return false; }
    bool holdsRead() const override;

    void columnKey(const QString &table, const QString &column, const QString &declared,
                   bool *primaryKey, bool *autoKey) const override;
    QString returningClause(const QString &) const override { return {}; }
    DatabaseError::Kind kindOf(int code, const QString &text) const override;
    // One file is one station's, which no other station writes behind its back. Old files also
    // hold numbers in REAL storage, where an exact comparison with the value read is unsafe:
    // rows are found by their key alone.
    bool checksOldValues() const override { return false; }
    QString tableLookupSql() const override {
        return QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    }

private:
    int exec(const char *sql);
    sqlite3 *db_ = nullptr;
};
