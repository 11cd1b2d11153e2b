#include "data/sqliteengine.h"

#include <sqlite3.h>

#include <cmath>

#include "data/connection.h"
#include "data/errors.h"

namespace {

// The calendar the program shows: 0001-01-01 as days since 1899-12-30, and 10000-01-01 as a
// Julian day number.
constexpr double firstDay = -693593;
constexpr double lastJulianDay = 5373484.5;

// Expects an INTEGER or FLOAT cell and keeps it in its stored form: the integer 5 stays an integer
// and 5.0 a real.
Value storedNumber(sqlite3_stmt *stmt, int column, int storage) {
    return storage == SQLITE_INTEGER ? Value::integer(sqlite3_column_int64(stmt, column))
                                     : Value::real(sqlite3_column_double(stmt, column));
}

Value storedText(sqlite3_stmt *stmt, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    // The length is asked for after the text, because fetching the text may convert the cell and
    // change its byte count.
    const int bytes = sqlite3_column_bytes(stmt, column);
    return Value::fromUtf8(text ? text : "", bytes);
}

class SqliteStatement : public EngineStatement {
public:
    SqliteStatement(Connection &connection, sqlite3 *db, const QString &sql)
        : connection_(connection), db_(db) {
        // The length is in bytes, so a statement of 10 UTF-16 units passes 20. Only the first
        // statement in the text is compiled.
        const int rc = sqlite3_prepare16_v2(db_, sql.utf16(), int(sql.size() * sizeof(char16_t)),
                                            &stmt_, nullptr);
        if (rc != SQLITE_OK) {
            // The destructor does not run for a constructor that throws, so the handle is released
            // here; finalizing a null one does nothing.
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            connection_.raiseLastError();
        }
        // SQLite reports success with no statement when the text is empty or holds only a comment.
        if (!stmt_)
            throw DatabaseError(QStringLiteral("空语句：%1").arg(sql));
    }
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    int parameterCount() const override { return sqlite3_bind_parameter_count(stmt_); }

    // SQLite counts parameters from 1. The prefix character is dropped, so ":name" gives "name";
    // "?" and "?5" count as unnamed and give an empty string.
    QString parameterName(int index) const override {
        const char *name = sqlite3_bind_parameter_name(stmt_, index);
        if (!name || name[0] == '?')
            return {};
        return QString::fromUtf8(name + 1);
    }

    // The statement must not be in the middle of a read: SQLite refuses to bind until it is reset.
    // With inPlace the text is not copied, so the value's bytes must stay alive and unchanged
    // until the parameter is bound again or cleared, or the statement is finalized.
    void bind(int index, const Value &value, bool inPlace) override {
        int rc = SQLITE_OK;
        switch (value.type()) {
            case Value::Type::Null:
                rc = sqlite3_bind_null(stmt_, index);
                break;
            case Value::Type::Integer:
                rc = sqlite3_bind_int64(stmt_, index, value.asInteger());
                break;
            case Value::Type::Real:
            case Value::Type::Decimal:
                rc = sqlite3_bind_double(stmt_, index, value.asReal());
                break;
            case Value::Type::DateTime:
                // Dates are written as Julian day numbers; value() recognises these by their size
                // when it reads them back.
                rc = sqlite3_bind_double(stmt_, index, Value::msToJulianDay(value.asDateTimeMs()));
                break;
            case Value::Type::Text: {
                // UTF-8 is what the file stores: bound so, the engine converts nothing.
                const std::string_view text = value.utf8();
                rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                         inPlace ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
        }
        if (rc != SQLITE_OK)
            connection_.raiseLastError();
    }

    // Sets every parameter back to NULL, which reset() does not do: it keeps the bindings for the
    // next run.
    void clearBindings() override { sqlite3_clear_bindings(stmt_); }

    // True means a row is ready to be read, false that the statement has finished. On failure the
    // code and message are taken before the reset, since they belong to the connection and later
    // calls may replace them.
    bool step() override {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        // The statement's own error; resetting keeps it usable afterwards and ends its read.
        const int code = sqlite3_extended_errcode(db_);
        const QString message = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_reset(stmt_);
        connection_.raiseError(code, message);
    }

    void reset() override { sqlite3_reset(stmt_); }
    bool isReadOnly() const override { return sqlite3_stmt_readonly(stmt_) != 0; }

    int columnCount() const override { return sqlite3_column_count(stmt_); }
    QString columnName(int column) const override {
        return QString::fromUtf8(sqlite3_column_name(stmt_, column));
    }
    // SQLite gives no declared type for an expression, nor a table or origin name, so a computed
    // column yields empty strings in these three methods.
    QString declaredType(int column) const override {
        return QString::fromUtf8(sqlite3_column_decltype(stmt_, column));
    }
    QString tableName(int column) const override {
        return QString::fromUtf8(sqlite3_column_table_name(stmt_, column));
    }
    QString originName(int column) const override {
        return QString::fromUtf8(sqlite3_column_origin_name(stmt_, column));
    }
    bool isNull(int column) const override {
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
    }

    // Describes the cell of the current row, not the column, so it may differ from row to row.
    // NULL and blobs are reported as Text.
    FieldKind storageKind(int column) const override {
        switch (sqlite3_column_type(stmt_, column)) {
            case SQLITE_INTEGER:
                return FieldKind::Integer;
            case SQLITE_FLOAT:
                return FieldKind::Real;
            default:
                return FieldKind::Text;
        }
    }

    // The view points into SQLite's own memory and is valid only until the next step, reset or
    // finalize, or a conversion of the same cell.
    std::optional<std::string_view> textOrNull(int column) const override {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
        if (!text)
            return std::nullopt;
        return std::string_view(text, std::size_t(sqlite3_column_bytes(stmt_, column)));
    }

    Value value(int column, FieldKind kind) const override {
        // The storage class is read before any value, because SQLite leaves it undefined after a
        // conversion. Cells that are not numbers leave the switch for the numeric kinds and are
        // parsed from their text at the end.
        const int storage = sqlite3_column_type(stmt_, column);
        if (storage == SQLITE_NULL)
            return {};
        const bool number = storage == SQLITE_INTEGER || storage == SQLITE_FLOAT;
        switch (kind) {
            case FieldKind::Text:
                return storedText(stmt_, column);
            case FieldKind::Integer:
                if (storage == SQLITE_INTEGER)
                    return Value::integer(sqlite3_column_int64(stmt_, column));
                // The fraction is cut toward zero: 2.7 reads as 2 and -2.7 as -2. The limit lies
                // just below the largest 64-bit integer, about 9.223e18, so the cast cannot
                // overflow.
                if (storage == SQLITE_FLOAT) {
                    const double v = sqlite3_column_double(stmt_, column);
                    // Beyond 64 bits the number is kept as stored.
                    return std::fabs(v) < 9.2e18 ? Value::integer(qint64(v)) : Value::real(v);
                }
                break;
            case FieldKind::Real:
                if (number)
                    return Value::real(sqlite3_column_double(stmt_, column));
                break;
            case FieldKind::Decimal:
                if (number) {
                    // A number the fixed-point form cannot hold is kept exactly as stored, so
                    // that writing the row back never changes it.
                    const Value stored = storedNumber(stmt_, column, storage);
                    return stored.fitsDecimal()
                               ? Value::decimal(sqlite3_column_double(stmt_, column))
                               : stored;
                }
                break;
            case FieldKind::DateTime:
                if (number) {
                    const double v = sqlite3_column_double(stmt_, column);
                    // Two date forms are told apart by size. 2460310.5 is above the threshold and
                    // is read as a Julian day, 2024-01-01; 45292 is below it and is read as days
                    // since 1899-12-30, the same date.
                    if (v > 1721059.5 ? v < lastJulianDay : v >= firstDay)
                        return Value::dateTimeMs(v > 1721059.5 ? Value::julianDayToMs(v)
                                                               : Value::daysToMs(v));
                    // Outside the calendar (years 1 to 9999): kept exactly as stored.
                    return storedNumber(stmt_, column, storage);
                }
                break;
        }
        return valueOfStoredText(storedText(stmt_, column), kind);
    }

private:
    Connection &connection_;
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace

SqliteEngine::~SqliteEngine() {
    close();
}

void SqliteEngine::open(const QString &path) {
    if (db_)
        return;
    sqlite3 *db = nullptr;
    const QByteArray name = path.toUtf8();
    const int rc =
        sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString message =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(db);
        throw DatabaseError(message, sqliteErrorKind(rc, message), rc);
    }
    sqlite3_extended_result_codes(db, 0);
    // A short wait lets another program finish its write instead of failing at once.
    sqlite3_busy_timeout(db, 2000);
    // With the rollback journal, FULL does not sync the folder after deleting the journal: a
    // power cut right after a reported save could bring the journal back and undo the save.
    // EXTRA syncs the folder too.
    sqlite3_exec(db, "PRAGMA synchronous=EXTRA", nullptr, nullptr, nullptr);
    db_ = db;
}

void SqliteEngine::close() {
    if (!db_)
        return;
    // Autocommit is off exactly while a transaction is open, and its unsaved writes are undone
    // before closing.
    if (!sqlite3_get_autocommit(db_))
        exec("ROLLBACK");
    // The v2 close accepts statements that are still alive: SQLite frees the connection once the
    // last of them is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

std::unique_ptr<EngineStatement> SqliteEngine::prepare(Connection &connection, const QString &sql) {
    return std::make_unique<SqliteStatement>(connection, db_, sql);
}

int SqliteEngine::exec(const char *sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

int SqliteEngine::run(const QString &sql) {
    return exec(sql.toUtf8().constData());
}

// Belongs to the connection, not to a statement, so it has to be read before another insert
// replaces it.
qint64 SqliteEngine::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

// Counts since the connection was opened, including rows changed by triggers, whereas changes()
// covers only the rows the latest insert, update or delete changed directly.
qint64 SqliteEngine::totalChanges() const {
    return sqlite3_total_changes64(db_);
}

qint64 SqliteEngine::changes() const {
    return sqlite3_changes64(db_);
}

QString SqliteEngine::errorMessage() const {
    return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString();
}

int SqliteEngine::errorCode() const {
    return db_ ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE;
}

// Does nothing inside an open transaction, as SQLite does not nest BEGIN. A plain BEGIN takes no
// lock yet, so a busy error can still come from the first statement that reads or writes.
int SqliteEngine::begin() {
    return sqlite3_get_autocommit(db_) ? exec("BEGIN") : SQLITE_OK;
}

// A commit refused as busy leaves the transaction open, so it can be tried again or rolled back.
int SqliteEngine::commit() {
    const int rc = exec("COMMIT");
    return rc == SQLITE_OK ? SQLITE_OK : sqlite3_extended_errcode(db_);
}

int SqliteEngine::rollback() {
    return exec("ROLLBACK");
}

bool SqliteEngine::transactionOpen() const {
    return !sqlite3_get_autocommit(db_);
}

// Differs from transactionOpen(): right after BEGIN nothing has been read and this is false, while
// a select not yet reset makes it true even without BEGIN.
bool SqliteEngine::holdsRead() const {
    return sqlite3_txn_state(db_, nullptr) != SQLITE_TXN_NONE;
}

// A column SQLite cannot find, or one outside the primary key, yields false for both results. Each
// column of a composite key counts as a primary key column.
void SqliteEngine::columnKey(const QString &table, const QString &column, const QString &declared,
                             bool *primaryKey, bool *autoKey) const {
    int notNull = 0, key = 0, autoIncrement = 0;
    const QByteArray t = table.toUtf8();
    const QByteArray c = column.toUtf8();
    *primaryKey =
        sqlite3_table_column_metadata(db_, nullptr, t.constData(), c.constData(), nullptr, nullptr,
                                      &notNull, &key, &autoIncrement) == SQLITE_OK &&
        key;
    // Only an INTEGER PRIMARY KEY is the table's row id, which the engine assigns.
    *autoKey = *primaryKey &&
               declared.trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
}

DatabaseError::Kind SqliteEngine::kindOf(int code, const QString &text) const {
    return sqliteErrorKind(code, text);
}

DatabaseError::Kind sqliteErrorKind(int code, const QString &text) {
    using Kind = DatabaseError::Kind;
    switch (code) {
        case SQLITE_CONSTRAINT_PRIMARYKEY:
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_ROWID:
            return Kind::Duplicate;
        // A trigger's RAISE: its text was written for the operator.
        case SQLITE_CONSTRAINT_TRIGGER:
            return Kind::Refused;
        default:
            break;
    }
    switch (code & 0xff) {
        case SQLITE_ERROR:
            // The engine says a missing table with the general code alone.
            return text.startsWith(QLatin1String("no such table")) ? Kind::NoSuchTable
                                                                   : Kind::Statement;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // One file is one station's: a lock is the file's, never a row's.
            return Kind::Busy;
        case SQLITE_CONSTRAINT:
            return Kind::Constraint;
        case SQLITE_READONLY:
            return Kind::ReadOnly;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return Kind::Permission;
        case SQLITE_FULL:
            return Kind::Full;
        case SQLITE_IOERR:
            return Kind::Io;
        case SQLITE_CANTOPEN:
            return Kind::CantOpen;
        case SQLITE_CORRUPT:
            return Kind::Corrupt;
        case SQLITE_NOTADB:
            return Kind::NotADatabase;
        case SQLITE_ABORT:
            return Kind::Aborted;
        case SQLITE_INTERRUPT:
            return Kind::Interrupted;
        case SQLITE_NOMEM:
            return Kind::NoMemory;
        case SQLITE_TOOBIG:
            return Kind::TooBig;
        case SQLITE_MISMATCH:
            return Kind::Mismatch;
        case SQLITE_RANGE:
            return Kind::Range;
        default:
            return Kind::Other;
    }
}
