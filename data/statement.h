#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/engine.h"
#include "data/field.h"
#include "data/value.h"

class Connection;

// One prepared statement, finalized with the object. Parameters are written as the program
// writes them everywhere (":name", "?", "?N"); the engine translates them to its own form.
class Statement {
public:
    Statement(Connection &connection, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    Statement(Statement &&other) noexcept;

    int parameterCount() const;
    // The parameter's name without its ":", "@" or "$"; empty for "?".
    QString parameterName(int index) const;  // 1-based
    void bind(int index, const Value &value);
    // Binds without a copy: the value must stay as it is until the statement is reset.
    void bindInPlace(int index, const Value &value);
    void clearBindings();

    // Runs to the next row; false when the statement is done. A read-only statement that is
    // done, reset or destroyed ends the program's read when nothing uncommitted is held.
    bool step();
    void reset();
    // Runs the statement to its end. Inside a batch (WriteBatch) a write may be sent without
    // waiting: its failure then comes from the batch's flush.
    void execute();
    // Runs a write and hands its reply to `done`: at once, or inside a batch at its flush. The
    // statement may be reset and bound again meanwhile.
    void send(const ReplyHandler &done);

    int columnCount() const;
    QString columnName(int column) const;
    // The column's declared type, table and name in that table, when it is a table column.
    QString declaredType(int column) const;
    QString tableName(int column) const;
    QString originName(int column) const;
    // The current row's value read as a field of the given kind.
    Value value(int column, FieldKind kind) const;
    bool isNull(int column) const;
    // The stored text of a column of the current row as UTF-8, valid until the next step;
    // nothing for a NULL.
    std::optional<std::string_view> textOrNull(int column) const;
    // The kind that the stored value of the current row suggests, for expression columns.
    FieldKind storageKind(int column) const;

private:
    // A read that is done ends the transaction's read when nothing uncommitted is held, so
    // that no lock outlives the command that read.
    void readDone() noexcept;

    Connection *connection_;
    std::unique_ptr<EngineStatement> stmt_;
};
