#include "data/sqlitefile.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include "data/errors.h"
#include "data/sqliteengine.h"

namespace {

int openFlags(SqliteFile::Access access) {
    switch (access) {
        case SqliteFile::Access::ReadOnly:
            return SQLITE_OPEN_READONLY;
        case SqliteFile::Access::ReadWrite:
            return SQLITE_OPEN_READWRITE;
        case SqliteFile::Access::Create:
            break;
    }
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

// Asks the file's progress function whether to go on.
int askToGoOn(void *keepGoing) {
    return (*static_cast<const std::function<bool()> *>(keepGoing))() ? 0 : 1;
}

}  // namespace

SqliteFile::SqliteFile(const QString &path, Access access) {
    const int rc =
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, openFlags(access), nullptr);
    if (rc != SQLITE_OK) {
        // Closed here: the destructor does not run for an object never made.
        const QString what = QStringLiteral("无法打开“%1”").arg(QDir::toNativeSeparators(path));
        try {
            fail(what, rc);
        } catch (...) {
            sqlite3_close_v2(db_);
            throw;
        }
    }
    sqlite3_extended_result_codes(db_, 1);
    // A short wait lets the program's own writer finish a commit.
    sqlite3_busy_timeout(db_, 2000);
}

SqliteFile::~SqliteFile() {
    sqlite3_close_v2(db_);
}

void SqliteFile::execute(const QByteArray &sql) {
    const int rc = sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(QString(), rc);
}

void SqliteFile::close(const QString &what) {
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK)
        fail(what, rc);
    db_ = nullptr;
}

void SqliteFile::setProgress(std::function<bool()> keepGoing) {
    keepGoing_ = std::move(keepGoing);
    if (keepGoing_)
        sqlite3_progress_handler(db_, 20000, askToGoOn, &keepGoing_);
    else
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

QString SqliteFile::engineText(int rc) const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
}

void SqliteFile::fail(const QString &what, int rc) const {
    const int extended = db_ ? sqlite3_extended_errcode(db_) : rc;
    const int code = extended ? extended : rc;
    const QString engine = engineText(rc);
    throw DatabaseError(what.isEmpty() ? engine : QStringLiteral("%1（%2）").arg(what, engine),
                        sqliteErrorKind(code, engine), code);
}

SqliteRows::SqliteRows(SqliteFile &file, const char *sql) : file_(file) {
    const int rc = sqlite3_prepare_v2(file.db_, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK)
        file.fail(QString(), rc);
}

SqliteRows::~SqliteRows() {
    sqlite3_finalize(stmt_);
}

void SqliteRows::bind(int index, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool SqliteRows::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        file_.fail(QString(), rc);
    return false;
}

QString SqliteRows::text(int column) const {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column)));
}

qint64 SqliteRows::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

QStringList integrityCheck(SqliteFile &file) {
    SqliteRows check(file, "PRAGMA integrity_check");
    QStringList findings;
    while (check.next())
        findings << check.text(0);
    return findings;
}
