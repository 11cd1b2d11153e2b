/*
 * Wraps a SQLite connection and its statements so that a failed open, prepare, step, execute or
 * close reaches Handle::fail, which throws BackupError. A Rows keeps a reference to its Handle and
 * must not outlive it. Parameters are bound before the first next(), and columns are read only
 * after next() returned true.
 */
#include "core/backup/sqlitehandle.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>

namespace backupfile {

Handle::Handle(const QString &path, int flags) {
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, flags, nullptr);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("无法打开“%1”").arg(QDir::toNativeSeparators(path)), rc);
    // Later result codes carry the detail: a failed write gives 778 (SQLITE_IOERR_WRITE), not
    // plain 10.
    sqlite3_extended_result_codes(db_, 1);
    // A short wait lets the program's own writer finish a commit.
    sqlite3_busy_timeout(db_, 2000);
}

Handle::~Handle() {
    sqlite3_close_v2(db_);
}

void Handle::execute(const QByteArray &sql) {
    const int rc = sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(QString(), rc);
}

// Unlike the destructor's sqlite3_close_v2, this refuses with SQLITE_BUSY while a statement is
// unfinalized. db_ then stays set, so the destructor still releases the connection.
void Handle::close(const QString &what) {
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK)
        fail(what, rc);
    db_ = nullptr;
}

QString Handle::engineText(int rc) const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
}

// Falls back to `rc` when there is no connection or it has recorded no error.
void Handle::fail(const QString &what, int rc) const {
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    const QString engine = engineText(rc);
    throw BackupError(what.isEmpty() ? engine : QStringLiteral("%1（%2）").arg(what, engine),
                      code ? code : rc);
}

Rows::Rows(Handle &handle, const char *sql) : handle_(handle) {
    const int rc = sqlite3_prepare_v2(handle.get(), sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        handle.fail(QString(), rc);
}

Rows::~Rows() {
    sqlite3_finalize(stmt_);
}

void Rows::bind(int index, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because `utf8` is gone on
    // return. Parameter indexes start at 1, column indexes at 0.
    sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool Rows::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        handle_.fail(QString(), rc);
    return false;
}

QString Rows::text(int column) const {
    // An SQL NULL arrives as a null pointer, which fromUtf8 turns into a null QString.
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column)));
}

qint64 Rows::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

}  // namespace backupfile
