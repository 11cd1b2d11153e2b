#include "data/connection.h"

#include <algorithm>

#include "data/engine.h"
#include "data/errors.h"
#include "data/messages.h"

namespace {

// The operator's text of an engine failure: a Chinese sentence by its kind, the engine's text
// after it. A server's failures keep the texts its engine gives them (a lost connection is
// said in Chinese there; a trigger's RAISE EXCEPTION is the site's own text).
QString operatorText(const QString &databaseName, DatabaseError::Kind kind,
                     const QString &engineText) {
    if (kind == DatabaseError::Kind::Busy || kind == DatabaseError::Kind::LockTimeout)
        return messages::databaseBusy(engineText);
    if (kind == DatabaseError::Kind::Conflict)
        return messages::savedAtOnce(engineText);
    if (isServerDatabase(databaseName))
        return engineText;
    return messages::engineError(kind, engineText);
}

// The error of a failure the engine reported with `code`.
DatabaseError engineFailure(const Engine &engine, const QString &databaseName, int code,
                            const QString &engineText) {
    const DatabaseError::Kind kind = engine.kindOf(code, engineText);
    return DatabaseError(operatorText(databaseName, kind, engineText), kind, code);
}

}  // namespace

Connection::Connection() = default;

Connection::~Connection() {
    close();
}

bool Connection::isConnected() const {
    return engine_ && engine_->isOpen();
}

void Connection::open() {
    if (isConnected())
        return;
    std::unique_ptr<Engine> engine = makeEngine(databaseName_);
    engine->open(databaseName_);
    engine_ = std::move(engine);
}

void Connection::close() {
    if (!isConnected())
        return;
    const bool wasActive = transaction_ && transaction_->active_;
    if (transaction_)
        transaction_->active_ = false;
    engine_->close();
    engine_.reset();
    if (wasActive) {
        ++transaction_->generation_;
        transaction_->notify(false);
    }
}

Engine &Connection::engine() const {
    if (!isConnected())
        throw DatabaseError(QStringLiteral("数据库未连接"));
    return *engine_;
}

void Connection::execute(const QString &sql) {
    if (engine().run(sql) != 0)
        raiseLastError();
}

qint64 Connection::lastInsertRowId() const {
    return engine().lastInsertRowId();
}

qint64 Connection::totalChanges() const {
    return engine().totalChanges();
}

qint64 Connection::changes() const {
    return engine().changes();
}

void Connection::endReadQuietly() noexcept {
    if (!transaction_ || !isConnected())
        return;
    try {
        transaction_->endRead();
    } catch (const DatabaseError &) {
        // Begun again by the next command that needs it.
    }
}

QString Connection::engineMessage() const {
    return isConnected() ? engine_->errorMessage() : QString();
}

void Connection::raiseLastError() {
    if (!isConnected())
        throw DatabaseError(QStringLiteral("数据库未连接"));
    raiseError(engine_->errorCode(), engineMessage());
}

void Connection::raiseError(int code, const QString &engineText) {
    if (!isConnected())
        throw DatabaseError(messages::engineError(DatabaseError::Kind::Other, engineText));
    const DatabaseError failure = engineFailure(*engine_, databaseName_, code, engineText);
    // The server undid the whole transaction of a crossed save, as of a busy one.
    const bool busy = failure.isBusy() || failure.kind() == DatabaseError::Kind::Conflict;
    if (isConnected() && transaction_ && transaction_->active_) {
        if (!engine_->transactionOpen())
            transaction_->ended();
        else if (busy || (engine_->transactionAborted() && transaction_->openSavepoints_ == 0))
            transaction_->restart();
        else
            // A failed statement keeps no read open behind it either.
            endReadQuietly();
    }
    throw failure;
}

WriteBatch::WriteBatch(Connection &connection) : connection_(connection) {
    connection_.engine().beginBatch();
}

WriteBatch::~WriteBatch() {
    if (connection_.isConnected())
        connection_.engine().endBatch();
}

void WriteBatch::flush() {
    if (connection_.engine().flushBatch() != 0)
        connection_.raiseLastError();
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
    if (connection_.engine().begin() != 0)
        connection_.raiseLastError();
    active_ = true;
    changesAtBegin_ = connection_.totalChanges();
}

void Transaction::commit() {
    if (!isActive())
        throw DatabaseError(QStringLiteral("事务未启动"));
    Engine &engine = connection_.engine();
    if (const int code = engine.commit(); code != 0) {
        const QString text = engine.errorMessage();
        // Nothing of it is stored: undo it all, which also gives up the locks it holds, and
        // let the writers keep their work pending for the next try.
        if (engine.transactionOpen())
            engine.rollback();
        active_ = false;
        ++generation_;
        notify(false);
        throw engineFailure(engine, connection_.databaseName(), code, text);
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
    const int rc = connection_.engine().rollback();
    notify(false);
    if (rc != 0)
        connection_.raiseLastError();
}

void Transaction::restart() {
    Engine &engine = connection_.engine();
    if (engine.transactionOpen())
        engine.rollback();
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
    if (!isActive() || openSavepoints_ > 0 || hasUncommittedChanges() || !listeners_.empty())
        return;
    Engine &engine = connection_.engine();
    if (!engine.holdsRead())
        return;
    // A statement still reading keeps the read open; it ends at the next command.
    if (engine.commit() != 0)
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
    ++transaction_.openSavepoints_;
}

Savepoint::~Savepoint() {
    rollback();
}

void Savepoint::release() {
    if (done_)
        return;
    done_ = true;
    --transaction_.openSavepoints_;
    if (transaction_.generation() == generation_)
        transaction_.connection().execute(QStringLiteral("RELEASE ") + name_);
}

void Savepoint::rollback() noexcept {
    if (done_)
        return;
    done_ = true;
    --transaction_.openSavepoints_;
    // Ended since: the engine or a failed commit has undone it already.
    if (transaction_.generation() != generation_ || !transaction_.connection().isConnected())
        return;
    if (cleanBefore_ && transaction_.isActive()) {
        transaction_.restart();
        return;
    }
    Engine &engine = transaction_.connection().engine();
    engine.run(QStringLiteral("ROLLBACK TO ") + name_);
    engine.run(QStringLiteral("RELEASE ") + name_);
}
