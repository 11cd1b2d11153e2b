#pragma once

#include <QString>
#include <memory>
#include <vector>

class Engine;
class Transaction;

// The program's one connection to its database: a SQLite file, or a PostgreSQL server named by
// a "postgresql://" URI. Closing it (or destroying it) ends an open transaction without a
// commit, which rolls it back.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void setDatabaseName(const QString &path) { databaseName_ = path; }
    const QString &databaseName() const { return databaseName_; }

    // Opens the file for reading and writing, creating it empty when it does not exist, or
    // connects to the server.
    void open();
    void close();
    bool isConnected() const;

    void execute(const QString &sql);
    qint64 lastInsertRowId() const;
    qint64 totalChanges() const;
    // Rows changed by the last statement that finished.
    qint64 changes() const;
    Engine &engine() const;  // throws when not connected

    // Ends the program's transaction's read when it holds nothing uncommitted
    // (Transaction::endRead); never throws.
    void endReadQuietly() noexcept;

    // The error text of the engine for the last failed call.
    QString engineMessage() const;

    // Throws the engine's last error. Before that, the program's transaction learns what the
    // failure did to it: one that the engine ended by itself is begun again, and one that met
    // a lock held elsewhere gives up its own locks.
    [[noreturn]] void raiseLastError();
    [[noreturn]] void raiseError(int code, const QString &engineText);

private:
    friend class Transaction;
    QString databaseName_;
    std::unique_ptr<Engine> engine_;
    Transaction *transaction_ = nullptr;
};

// Writes sent in its lifetime may be answered together (Engine::beginBatch): flush() waits
// for every reply and throws the first failure; what is not flushed when it ends is dropped.
class WriteBatch {
public:
    explicit WriteBatch(Connection &connection);
    ~WriteBatch();
    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;

    void flush();

private:
    Connection &connection_;
};

// Told when the writes it made in the open transaction became durable or were undone.
class CommitListener {
public:
    virtual void committed() = 0;
    virtual void rolledBack() = 0;

protected:
    ~CommitListener() = default;
};

// The program's one transaction on its connection: "BEGIN", "COMMIT", and commit retaining,
// which is "COMMIT" followed at once by "BEGIN" so that the transaction never ends.
//
// A COMMIT that fails, and an error after which the engine has ended the transaction itself
// (a full disk, a trigger's RAISE(ROLLBACK)), undo the whole transaction and begin it again:
// whatever was written since the last commit is then undone, and the listeners of those
// writes keep them as pending work.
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

    // True when a statement changed rows since the last commit.
    bool hasUncommittedChanges() const;

    // Ends the read part of the transaction (commit retaining) when it holds nothing
    // uncommitted and no savepoint is open, so that no lock is held while the program waits
    // for the operator.
    void endRead();

    // Counts the times the transaction ended without a commit; a savepoint of an earlier
    // count is already gone.
    quint64 generation() const { return generation_; }

    void addListener(CommitListener *listener);
    void removeListener(CommitListener *listener);

private:
    friend class Connection;
    friend class Savepoint;
    // The engine ended the transaction, or it must end without a commit: undo, begin again.
    void restart();
    void ended();
    void notify(bool committed);

    Connection &connection_;
    bool active_ = false;
    qint64 changesAtBegin_ = 0;
    quint64 generation_ = 0;
    int openSavepoints_ = 0;
    std::vector<CommitListener *> listeners_;
};

// A savepoint in the open transaction: what was written after it is undone by rollback(), or
// by the destructor unless release() came first. When the transaction held nothing
// uncommitted before the savepoint, the rollback ends the whole transaction, which frees the
// write lock the failed statements took. A failed statement inside a savepoint leaves the
// transaction to the savepoint's rollback; outside of one, on an engine where the failure
// blocks the transaction (PostgreSQL), the whole transaction is undone and begun again.
class Savepoint {
public:
    explicit Savepoint(Transaction &transaction);
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    void release();
    void rollback() noexcept;

private:
    Transaction &transaction_;
    QString name_;
    quint64 generation_;
    bool cleanBefore_;
    bool done_ = false;
};
