#include "data/statement.h"

#include <sqlite3.h>

#include <cmath>

#include "data/connection.h"
#include "data/errors.h"

Statement::Statement(Connection &connection, const QString &sql) : connection_(connection) {
    const int rc = sqlite3_prepare16_v2(connection_.handle(), sql.utf16(),
                                        int(sql.size() * sizeof(char16_t)), &stmt_, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        fail();
    }
    if (!stmt_)
        throw DatabaseError(QStringLiteral("空语句：%1").arg(sql));
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement &&other) noexcept
    : connection_(other.connection_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

void Statement::fail() const {
    connection_.raiseLastError();
}

int Statement::parameterCount() const {
    return sqlite3_bind_parameter_count(stmt_);
}

QString Statement::parameterName(int index) const {
    const char *name = sqlite3_bind_parameter_name(stmt_, index);
    if (!name || name[0] == '?')
        return {};
    return QString::fromUtf8(name + 1);
}

void Statement::bind(int index, const Value &value) {
    bindValue(index, value, SQLITE_TRANSIENT);
}

void Statement::bindInPlace(int index, const Value &value) {
    bindValue(index, value, SQLITE_STATIC);
}

void Statement::bindValue(int index, const Value &value, void (*lifetime)(void *)) {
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
            rc = sqlite3_bind_double(stmt_, index, Value::msToJulianDay(value.asDateTimeMs()));
            break;
        case Value::Type::Text: {
            // UTF-8 is what the file stores: bound so, the engine converts nothing.
            const std::string_view text = value.utf8();
            rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), lifetime, SQLITE_UTF8);
            break;
        }
    }
    if (rc != SQLITE_OK)
        fail();
}

void Statement::clearBindings() {
    sqlite3_clear_bindings(stmt_);
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement's own error; resetting keeps it usable afterwards and ends its read.
    const int code = sqlite3_extended_errcode(connection_.handle());
    const QString message = connection_.engineMessage();
    sqlite3_reset(stmt_);
    connection_.raiseError(code, message);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
}

void Statement::execute() {
    while (step()) {
    }
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

QString Statement::columnName(int column) const {
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

QString Statement::declaredType(int column) const {
    return QString::fromUtf8(sqlite3_column_decltype(stmt_, column));
}

QString Statement::tableName(int column) const {
    return QString::fromUtf8(sqlite3_column_table_name(stmt_, column));
}

QString Statement::originName(int column) const {
    return QString::fromUtf8(sqlite3_column_origin_name(stmt_, column));
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

FieldKind Statement::storageKind(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return FieldKind::Integer;
        case SQLITE_FLOAT:
            return FieldKind::Real;
        default:
            return FieldKind::Text;
    }
}

std::optional<std::string_view> Statement::textOrNull(int column) const {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt_, column));
    if (!text)
        return std::nullopt;
    return std::string_view(text, std::size_t(sqlite3_column_bytes(stmt_, column)));
}

namespace {

// The calendar the program shows: 0001-01-01 as days since 1899-12-30, and 10000-01-01 as a
// Julian day number.
constexpr double firstDay = -693593;
constexpr double lastJulianDay = 5373484.5;

Value storedNumber(sqlite3_stmt *stmt, int column, int storage) {
    return storage == SQLITE_INTEGER ? Value::integer(sqlite3_column_int64(stmt, column))
                                     : Value::real(sqlite3_column_double(stmt, column));
}

Value storedText(sqlite3_stmt *stmt, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
    const int bytes = sqlite3_column_bytes(stmt, column);
    return Value::fromUtf8(text ? text : "", bytes);
}

}  // namespace

Value Statement::value(int column, FieldKind kind) const {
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
                return stored.fitsDecimal() ? Value::decimal(sqlite3_column_double(stmt_, column))
                                            : stored;
            }
            break;
        case FieldKind::DateTime:
            if (number) {
                const double v = sqlite3_column_double(stmt_, column);
                if (v > 1721059.5 ? v < lastJulianDay : v >= firstDay)
                    return Value::dateTimeMs(v > 1721059.5 ? Value::julianDayToMs(v)
                                                           : Value::daysToMs(v));
                // Outside the calendar (years 1 to 9999): kept exactly as stored.
                return storedNumber(stmt_, column, storage);
            }
            break;
    }
    // Text stored in a column of another kind: read it as that kind when it is one, and
    // otherwise keep the text itself, so that writing the row back never destroys it.
    Value text = storedText(stmt_, column);
    FieldDef def;
    def.kind = kind;
    try {
        Value converted = def.valueFromText(text.asText());
        if (!converted.isNull())
            return converted;
    } catch (const ConversionError &) {
    }
    return text;
}
