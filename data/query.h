#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <vector>

#include "data/connection.h"
#include "data/field.h"
#include "data/rowmemory.h"
#include "data/value.h"

class Statement;

// A query that holds the rows it selected, lets them be edited, appended and deleted, and keeps
// every posted change as a pending change (one per row, with the row's old values) until
// applyUpdates() writes them all, in the order the rows were first changed. Written changes
// stay pending until the transaction's commit has made them durable: a failed commit leaves
// them to be written again by the next apply.
class Query : public QObject, private CommitListener {
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };
    enum class RowStatus : quint8 { Unmodified, Modified, Inserted, Deleted };

    explicit Query(Transaction &transaction, QObject *parent = nullptr);
    ~Query() override;

    Transaction &transaction() const { return transaction_; }
    Connection &connection() const;

    // Statement and parameters. Named parameters (":name") match without regard to case;
    // "?" parameters are set by their position, from 0.
    void setSql(const QString &sql);
    const QString &sql() const { return sql_; }
    void setParam(const QString &name, const Value &value);
    void setParam(int position, const Value &value);
    void clearParams();

    void open();
    // Reads the rows again with the same statement and parameters, in place of those held and
    // their unsaved changes; opens a query that is not open. A read that fails throws and
    // leaves the rows held as they were.
    void reopen();
    // Shows the rows of another statement with its named parameters in place of those held;
    // a read that fails throws and leaves the statement, its parameters and the rows as they
    // were.
    void openInstead(const QString &sql, const QHash<QString, Value> &namedParams);
    void close();
    bool isActive() const { return state_ != State::Inactive; }

    // Events, called synchronously; an exception thrown by a handler reaches the caller.
    std::function<void(Query &)> beforeOpen;
    std::function<void(Query &)> afterOpen;
    // Called for every assignment to a field of the current row, by code or by a grid.
    void addDataChangeHandler(std::function<void(int field)> handler);

    int fieldCount() const { return int(fields_.size()); }
    const FieldDef &field(int index) const { return fields_.at(std::size_t(index)); }
    int fieldIndex(const QString &name) const;    // -1 when there is no such field
    int requireField(const QString &name) const;  // throws when there is no such field

    int rowCount() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    int currentRow() const { return current_; }
    bool eof() const { return eof_; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);

    State state() const { return state_; }
    bool isModified() const { return modified_; }
    bool isEditing() const { return state_ == State::Edit || state_ == State::Insert; }
    void edit();
    // Appends an empty row and makes it current. `initialize` may fill it in; what it sets
    // does not count as a change of the row, so an untouched row can still be dropped.
    void append(const std::function<void()> &initialize = {});
    void post();
    void cancel();
    void deleteRow();
    // Posts an edit that holds a change and drops one that holds none.
    void checkBrowseMode();

    Value value(int field) const;
    Value value(const QString &name) const { return value(requireField(name)); }
    void setValue(int field, const Value &value);
    void setValue(const QString &name, const Value &value) { setValue(requireField(name), value); }
    QString text(int field) const { return fields_.at(std::size_t(field)).textOf(value(field)); }
    void setText(int field, const QString &text);
    // The current row's value of a field as a fixed-point decimal to compute with; throws
    // ConversionError for a value that is no number or too large (FieldDef::decimalUnitsOf).
    qint64 decimalUnits(const QString &name) const {
        const int f = requireField(name);
        return field(f).decimalUnitsOf(value(f));
    }
    Value oldValue(int field) const;
    Value oldValue(const QString &name) const { return oldValue(requireField(name)); }
    // The same of any row: its value as read, before its pending change and its edit; null
    // for a row not stored yet.
    Value oldValueAt(int row, int field) const;

    // Cell access for views: O(1); the current row shows its edit.
    Value valueAt(int row, int field) const;
    RowStatus rowStatus(int row) const;

    // Rows with a real change: a row edited back to its stored values has none.
    int pendingCount() const { return int(pending_.size()); }
    bool hasPendingChanges() const { return !pending_.empty(); }
    // Posts the current row, then writes every pending change not yet written, all of them or
    // none: the first failure undoes the apply's writes and leaves every change pending. Rows
    // are updated by their table's key, and an update sets only the columns that changed. An
    // update or delete that finds no row fails with the row's key. Written changes leave the
    // list when the transaction commits; rows are not to be changed in between.
    void applyUpdates();
    // A pending change that an apply kept back because another program or station changed
    // its row since it was read: the row, and the operator's words for it ("磅单 N 已被其他磅站
    // 修改").
    struct StaleRow {
        int row;
        QString reason;
    };
    // As applyUpdates(), except that a row found changed elsewhere does not hold back the
    // others: it stays pending, unwritten, and every other change is written. Each change
    // is still all or nothing, and any other failure undoes the whole apply and throws. With
    // no other change left to write, the stale row's failure is thrown as applyUpdates()
    // throws it. Returns the rows kept back, in the order they were first changed.
    std::vector<StaleRow> applyUpdatesExceptStale();

    // What the operator calls one row, in the messages of an apply that finds the row changed
    // or deleted by another station ("磅单 N 已被其他磅站修改"); the key's field name unless set.
    void setRowName(const QString &name) { rowName_ = name; }
    // The columns a rule computes other columns from (the weights, for the net and its
    // capitals). An update that changes one of them also requires all of them to still hold
    // the values read, on every engine, so that a rule's result is never stored over inputs
    // another program changed meanwhile ("磅单 N 已被其他程序修改"). Numbers compare at the
    // stored four fraction digits.
    void setRuleInputs(const QStringList &columns) { ruleInputs_ = columns; }
    // Reads the row back from its table by its key and drops its pending change (an edit in
    // progress is cancelled first); a row no longer stored leaves the list. Values of columns
    // without a table column behind them stay as they are; a row never stored is left alone.
    // False when the row left the list.
    bool refreshRow(int row);

private:
    struct Row;

public:
    // A row as an apply has just written it: the kind of change, its values and the values
    // before the change (none for an inserted row).
    class WrittenRow {
    public:
        RowStatus status() const;
        Value value(int field) const;
        Value oldValue(int field) const;

    private:
        friend class Query;
        WrittenRow(const Query &query, const Row &row) : query_(query), row_(row) {}
        const Query &query_;
        const Row &row_;
    };
    // Called by an apply after each row's statement, inside the apply: what the handler writes
    // on the connection belongs to the same apply and the same commit, and an error it throws
    // undoes the whole apply, as a failed statement does.
    std::function<void(const WrittenRow &)> rowWritten;

Q_SIGNALS:
    void aboutToReset();
    void resetDone();
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void currentRowChanged(int row);

private:
    struct Row {
        // `fields` null values in `memory`, which outlives the row.
        Row(std::pmr::memory_resource *memory, std::size_t fields)
            : values(
                  static_cast<Value *>(memory->allocate(fields * sizeof(Value), alignof(Value)))),
              count(quint16(fields)) {
            std::uninitialized_default_construct_n(values, fields);
        }
        ~Row() { std::destroy_n(values, count); }
        Row(const Row &) = delete;
        Row &operator=(const Row &) = delete;

        // One per field, fixed when the row is made: a pointer and a count instead of a vector
        // keep 100,000 held rows 2.4 MB smaller.
        Value *values;
        quint16 count;
        // Values before the row's first pending change, for the fields changed since.
        std::vector<std::pair<int, Value>> old;
        RowStatus status = RowStatus::Unmodified;
        bool written = false;  // applied, waiting for the commit
    };
    class Writer;

    void requireActive() const;
    void setCurrent(int row);
    void bindParams(Statement &statement) const;
    std::vector<FieldDef> readFields(Statement &statement, bool hasRow) const;
    // Reads the statement's rows and, once they are all in, puts them in place of any held.
    void load();
    const Value &oldValueOf(const Row &row, int field) const;
    void removePending(Row *row);
    std::vector<StaleRow> apply(bool keepStale);
    // One attempt at writing `rows`, all or nothing. With `keepStale`, a row found changed
    // elsewhere undoes the attempt and is returned with its reason instead of thrown.
    std::optional<std::pair<Row *, QString>> writeAll(const std::vector<Row *> &rows,
                                                      std::vector<std::pair<Row *, int>> &keys,
                                                      bool keepStale);
    void committed() override;
    void rolledBack() override;
    void forgetWrites();
    // The edit's values become the row's, in the row's own memory.
    void takeBuffer(Row &row);

    Transaction &transaction_;
    QString sql_;
    QString rowName_;
    QStringList ruleInputs_;
    QHash<QString, Value> namedParams_;  // keys lower-case
    std::vector<Value> positionalParams_;
    std::vector<std::function<void(int)>> dataChangeHandlers_;

    std::vector<FieldDef> fields_;
    // Rows live in the pool until the query closes, so pending changes may point at rows
    // that left the view. The rows and their values come from one growing block per opening,
    // given back whole at the close: an allocation per row cost a list of 100,000 tickets a
    // tenth of its opening. The pool goes before the block it lives in.
    std::unique_ptr<RowArena> rowMemory_;
    std::unique_ptr<std::pmr::deque<Row>> pool_;
    std::vector<Row *> rows_;     // the rows shown, in their order
    std::vector<Row *> pending_;  // in the order rows were first changed
    std::vector<Value> buffer_;   // the current row's values during an edit
    // Automatic keys read back by an apply that is not committed yet.
    std::vector<std::pair<Row *, int>> assignedKeys_;
    bool listening_ = false;  // waiting for the transaction's commit
    State state_ = State::Inactive;
    int current_ = -1;
    bool eof_ = true;
    bool modified_ = false;
};
