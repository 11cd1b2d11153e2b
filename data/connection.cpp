#include "data/connection.h"

#include <sqlite3.h>

#include "data/errors.h"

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
        throw DatabaseError(message);
    }
    sqlite3_extended_result_codes(db, 0);
    // A short wait lets another program finish its write instead of failing at once.
    sqlite3_busy_timeout(db, 2000);
    db_ = db;
}

void Connection::close() {
    if (!db_)
        return;
    if (!sqlite3_get_autocommit(db_))
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (transaction_)
        transaction_->active_ = false;
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

sqlite3 *Connection::handle() const {
    if (!db_)
        throw DatabaseError(QStringLiteral("数据库未连接"));
    return db_;
}

void Connection::execute(const QString &sql) {
    char *error = nullptr;
    const int rc = sqlite3_exec(handle(), sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const QString message = error ? QString::fromUtf8(error) : engineMessage();
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

qint64 Connection::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(handle());
}

qint64 Connection::totalChanges() const {
    return sqlite3_total_changes64(handle());
}

QString Connection::engineMessage() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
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
    connection_.execute(QStringLiteral("BEGIN"));
    active_ = true;
    changesAtBegin_ = connection_.totalChanges();
}

void Transaction::commit() {
    if (!isActive())
        throw DatabaseError(QStringLiteral("事务未启动"));
    connection_.execute(QStringLiteral("COMMIT"));
    active_ = false;
}

void Transaction::commitRetaining() {
    commit();
    start();
}

void Transaction::rollback() {
    if (!isActive())
        return;
    active_ = false;
    connection_.execute(QStringLiteral("ROLLBACK"));
}

bool Transaction::hasUncommittedChanges() const {
    return isActive() && connection_.totalChanges() != changesAtBegin_;
}
