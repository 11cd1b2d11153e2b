#pragma once

#include <QString>

struct sqlite3;
class Transaction;

// The program's one connection to its SQLite file. Closing it (or destroying it) ends an open
// transaction without a commit, which rolls it back.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setDatabaseName(const QString &path) { databaseName_ = path; }
    const QString &databaseName() const { return databaseName_; }

    // Opens the file for reading and writing, creating it empty when it does not exist.
    void open();
    void close();
    bool isConnected() const { return db_ != nullptr; }

    void execute(const QString &sql);
    qint64 lastInsertRowId() const;
    qint64 totalChanges() const;
    sqlite3 *handle() const;  // throws when not connected

    // The error text of the engine for the last failed call.
    QString engineMessage() const;

private:
    friend class Transaction;
    QString databaseName_;
    sqlite3 *db_ = nullptr;
    Transaction *transaction_ = nullptr;
};

// The program's one transaction on its connection: "BEGIN", "COMMIT", and commit retaining,
// which is "COMMIT" followed at once by "BEGIN" so that the transaction never ends.
class Transaction {
public:
    explicit Transaction(Connection &connection);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    Connection &connection() const { return connection_; }

    void start();
    void commit();
    void commitRetaining();
    void rollback();
    bool isActive() const { return active_ && connection_.isConnected(); }

    // True when a statement changed rows since the last commit: a save whose commit failed
    // leaves work here that a later commit can still make durable.
    bool hasUncommittedChanges() const;

private:
    friend class Connection;
    Connection &connection_;
    bool active_ = false;
    qint64 changesAtBegin_ = 0;
};
