#include "data/connection.h"

#include <sqlite3.h>

#include <algorithm>

#include "data/errors.h"
#include "data/messages.h"

namespace {

bool isBusy(int code) {
    return (code & 0xff) == SQLITE_BUSY;
}

// For the transaction's own statements, which must not run the failure handling again.
int run(sqlite3 *db, const char *sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

}  // namespace

Connection::~Connection() {
    close();
}

void Connection::open() {
    if (db_)
        return;
    sqlite3 *db = nullptr;
    const QByteArray path = databaseName_.toUtf8();
    const int rc =
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DatabaseError(message, rc);
    }
    sqlite3_extended_result_codes(db, 0);
    // A short wait lets another program finish its write instead of failing at once.
    sqlite3_busy_timeout(db, 2000);
    // With the rollback journal, FULL does not sync the folder after deleting the journal: a
    // power cut right after a reported save could bring the journal back and undo the save.
    // EXTRA syncs the folder too.
    run(db, "PRAGMA synchronous=EXTRA");
    db_ = db;
}

void Connection::close() {
    if (!db_)
        return;
    if (!sqlite3_get_autocommit(db_))
        run(db_, "ROLLBACK");
    const bool wasActive = transaction_ && transaction_->active_;
    if (transaction_)
        transaction_->active_ = false;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    if (wasActive) {
        ++transaction_->generation_;
        transaction_->notify(false);
    }
}

sqlite3 *Connection::handle() const {
    if (!db_)
        throw DatabaseError(QStringLiteral("数据库未连接"));
    return db_;
}

void Connection::execute(const QString &sql) {
    if (run(handle(), sql.toUtf8().constData()) != SQLITE_OK)
        raiseLastError();
}

qint64 Connection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(handle());
}

qint64 Connection::totalChanges() const {
    return sqlite3_total_changes64(handle());
}

qint64 Connection::changes() const {
    return sqlite3_changes64(handle());
}

QString Connection::engineMessage() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
}

void Connection::raiseLastError() {
    raiseError(db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE, engineMessage());
}

void Connection::raiseError(int code, const QString &engineText) {
    if (db_ && transaction_ && transaction_->active_) {
        if (sqlite3_get_autocommit(db_))
            transaction_->ended();
        else if (isBusy(code))
            transaction_->restart();
    }
    throw DatabaseError(isBusy(code) ? messages::databaseBusy(engineText) : engineText, code);
}

Transaction::Transaction(Connection &connection) : connection_(connection) {
    connection_.transaction_ = this;
}

Transaction::~Transaction() {
    if (connection_.transaction_ == this)
        connection_.transaction_ = nullptr;
}

void Transaction::start() {
    if (isActive())
        return;
    sqlite3 *db = connection_.handle();
    if (sqlite3_get_autocommit(db) && run(db, "BEGIN") != SQLITE_OK)
        connection_.raiseLastError();
    active_ = true;
    changesAtBegin_ = connection_.totalChanges();
}

void Transaction::commit() {
    if (!isActive())
        throw DatabaseError(QStringLiteral("事务未启动"));
    sqlite3 *db = connection_.handle();
    if (run(db, "COMMIT") != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(db);
        const QString text = connection_.engineMessage();
        // Nothing of it is stored: undo it all, which also gives up the locks it holds, and
        // let the writers keep their work pending for the next try.
        if (!sqlite3_get_autocommit(db))
            run(db, "ROLLBACK");
        active_ = false;
        ++generation_;
        notify(false);
        throw DatabaseError(isBusy(code) ? messages::databaseBusy(text) : text, code);
    }
    active_ = false;
    notify(true);
}

void Transaction::commitRetaining() {
    try {
        commit();
    } catch (...) {
        try {
            start();
        } catch (const DatabaseError &) {
            // The commit's error is the one to report; the next command starts it again.
        }
        throw;
    }
    start();
}

void Transaction::rollback() {
    if (!isActive())
        return;
    active_ = false;
    ++generation_;
    const int rc = run(connection_.handle(), "ROLLBACK");
    notify(false);
    if (rc != SQLITE_OK)
        connection_.raiseLastError();
}

void Transaction::restart() {
    sqlite3 *db = connection_.handle();
    if (!sqlite3_get_autocommit(db))
        run(db, "ROLLBACK");
    ended();
}

void Transaction::ended() {
    active_ = false;
    ++generation_;
    notify(false);
    try {
        start();
    } catch (const DatabaseError &) {
        // Reported by the caller's own error; the next command begins it again.
    }
}

void Transaction::endRead() {
    if (!isActive() || hasUncommittedChanges() || !listeners_.empty())
        return;
    sqlite3 *db = connection_.handle();
    if (sqlite3_txn_state(db, nullptr) == SQLITE_TXN_NONE)
        return;
    // A statement still reading keeps the read open; it ends at the next command.
    if (run(db, "COMMIT") != SQLITE_OK)
        return;
    active_ = false;
    start();
}

bool Transaction::hasUncommittedChanges() const {
    return isActive() && connection_.totalChanges() != changesAtBegin_;
}

void Transaction::addListener(CommitListener *listener) {
    if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void Transaction::removeListener(CommitListener *listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void Transaction::notify(bool committed) {
    // A listener is told once: it enlists again with its next writes.
    const std::vector<CommitListener *> listeners = std::move(listeners_);
    listeners_.clear();
    for (CommitListener *listener : listeners) {
        if (committed)
            listener->committed();
        else
            listener->rolledBack();
    }
}

Savepoint::Savepoint(Transaction &transaction)
    : transaction_(transaction),
      generation_(transaction.generation()),
      cleanBefore_(!transaction.hasUncommittedChanges()) {
    static quint64 counter = 0;
    name_ = QStringLiteral("bangdan_sp%1").arg(++counter);
    transaction_.connection().execute(QStringLiteral("SAVEPOINT ") + name_);
}

Savepoint::~Savepoint() {
    rollback();
}

void Savepoint::release() {
    if (done_)
        return;
    done_ = true;
    if (transaction_.generation() == generation_)
        transaction_.connection().execute(QStringLiteral("RELEASE ") + name_);
}

void Savepoint::rollback() noexcept {
    if (done_)
        return;
    done_ = true;
    // Ended since: the engine or a failed commit has undone it already.
    if (transaction_.generation() != generation_ || !transaction_.connection().isConnected())
        return;
    if (cleanBefore_ && transaction_.isActive()) {
        transaction_.restart();
        return;
    }
    sqlite3 *db = transaction_.connection().handle();
    const QByteArray name = name_.toUtf8();
    run(db, QByteArray("ROLLBACK TO " + name).constData());
    run(db, QByteArray("RELEASE " + name).constData());
}
