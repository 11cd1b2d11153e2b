/*
 * Forwards each call to the engine's prepared statement and adds two things of its own. Reads that
 * step to their end, are reset or are destroyed tell the connection to end its read, so every such
 * path goes through the same read-only test. Writes are first offered to the engine's own send and
 * are stepped here when it declines.
 */
#include "data/statement.h"

#include "data/connection.h"
#include "data/engine.h"

Statement::Statement(Connection &connection, const QString &sql)
    : connection_(&connection), stmt_(connection.engine().prepare(connection, sql)) {}

Statement::~Statement() {
    // A moved-from object holds no engine statement and has no read to end.
    if (!stmt_)
        return;
    // Asked before the reset below, which destroys the object that knows the answer.
    const bool readOnly = stmt_->isReadOnly();
    // The engine statement goes first, so that it no longer exists when the connection ends the
    // read.
    stmt_.reset();
    if (readOnly)
        connection_->endReadQuietly();
}

Statement::Statement(Statement &&other) noexcept = default;

int Statement::parameterCount() const {
    return stmt_->parameterCount();
}

QString Statement::parameterName(int index) const {
    return stmt_->parameterName(index);
}

void Statement::bind(int index, const Value &value) {
    stmt_->bind(index, value, false);
}

void Statement::bindInPlace(int index, const Value &value) {
    stmt_->bind(index, value, true);
}

void Statement::clearBindings() {
    stmt_->clearBindings();
}

bool Statement::step() {
    if (stmt_->step())
        return true;
    readDone();
    return false;
}

void Statement::reset() {
    stmt_->reset();
    readDone();
}

void Statement::readDone() noexcept {
    if (stmt_->isReadOnly())
        connection_->endReadQuietly();
}

void Statement::execute() {
    // The empty handler means that no reply is wanted; a true result leaves nothing to step here.
    if (stmt_->send({}))
        return;
    while (step()) {
    }
}

void Statement::send(const ReplyHandler &done) {
    if (stmt_->send(done))
        return;
    WriteReply reply;
    if (step()) {
        // Taken before the next step, which replaces the current row; the first column of the
        // first row is the reply, and later rows are stepped over.
        reply.returned = value(0, storageKind(0));
        while (step()) {
        }
    }
    // Read once the statement has run to its end, so that the count covers all of its rows.
    reply.changes = connection_->changes();
    if (done)
        done(reply);
}

int Statement::columnCount() const {
    return stmt_->columnCount();
}

QString Statement::columnName(int column) const {
    return stmt_->columnName(column);
}

QString Statement::declaredType(int column) const {
    return stmt_->declaredType(column);
}

QString Statement::tableName(int column) const {
    return stmt_->tableName(column);
}

QString Statement::originName(int column) const {
    return stmt_->originName(column);
}

Value Statement::value(int column, FieldKind kind) const {
    return stmt_->value(column, kind);
}

bool Statement::isNull(int column) const {
    return stmt_->isNull(column);
}

std::optional<std::string_view> Statement::textOrNull(int column) const {
    return stmt_->textOrNull(column);
}

FieldKind Statement::storageKind(int column) const {
    return stmt_->storageKind(column);
}
