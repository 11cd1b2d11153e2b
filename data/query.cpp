#include "data/query.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/messages.h"
#include "data/statement.h"

namespace {

QString quoted(const QString &identifier) {
    return quotedIdentifier(identifier);
}

// Same kind of value and same content: a number that changes its kind is written again.
bool identical(const Value &a, const Value &b) {
    return a.type() == b.type() && a == b;
}

// Characters as the column's declared length counts them: code points, not UTF-16 units.
qsizetype codePoints(std::string_view utf8) {
    return std::count_if(utf8.begin(), utf8.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Customers repeat from row to row: within one opening, equal texts of a column that are too
// long to sit in a value share one block, found in a small direct-mapped cache. A column whose
// texts hardly repeat (the capitals of net weights) soon stops being looked up.
class TextInterner {
public:
    Value get(std::string_view utf8) {
        if (!enabled_ || utf8.size() <= std::size_t(Value::inlineTextCapacity) ||
            utf8.size() > Slot::capacity)
            return Value::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        if (!slots_)
            slots_ = std::make_unique<Slot[]>(slotCount);
        const std::size_t hash = hashOf(utf8);
        Slot &slot = slots_[hash & (slotCount - 1)];
        ++lookups_;
        if (slot.hash == hash && slot.size == utf8.size() &&
            std::memcmp(slot.bytes, utf8.data(), utf8.size()) == 0) {
            ++hits_;
            return slot.value;
        }
        Value value = Value::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        slot.hash = hash;
        slot.size = quint8(utf8.size());
        std::memcpy(slot.bytes, utf8.data(), utf8.size());
        slot.value = value;
        if (lookups_ == probe && hits_ * 4 < lookups_) {
            enabled_ = false;
            slots_.reset();
        }
        return value;
    }

private:
    // Length and the first and last eight bytes: enough to tell texts of one column apart.
    static std::size_t hashOf(std::string_view s) {
        quint64 head = 0, tail = 0;
        std::memcpy(&head, s.data(), 8);
        std::memcpy(&tail, s.data() + s.size() - 8, 8);
        quint64 h = (head ^ (tail * 0x9E3779B97F4A7C15ULL)) + s.size();
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ULL;
        return std::size_t(h ^ (h >> 32));
    }

    struct Slot {
        static constexpr std::size_t capacity = 46;
        std::size_t hash = 0;
        Value value;
        quint8 size = 0;
        char bytes[capacity];
    };
    static constexpr std::size_t slotCount = 256;
    static constexpr std::size_t probe = 64;
    std::unique_ptr<Slot[]> slots_;
    std::size_t lookups_ = 0;
    std::size_t hits_ = 0;
    bool enabled_ = true;
};

}  // namespace

// Writes one apply's pending changes, preparing each statement once for all rows.
class Query::Writer {
public:
    explicit Writer(Query &query)
        : query_(query), checksOldValues_(query.connection().engine().checksOldValues()) {
        for (int i = 0; i < query.fieldCount(); ++i) {
            const FieldDef &f = query.field(i);
            if (f.table.isEmpty())
                continue;
            if (table_.isEmpty())
                table_ = f.table;
            if (f.table.compare(table_, Qt::CaseInsensitive) != 0)
                continue;
            tableFields_.push_back(i);
            if (query.ruleInputs_.contains(f.name, Qt::CaseInsensitive))
                ruleInputs_.push_back(i);
            if (f.primaryKey)
                keyFields_.push_back(i);
            else
                nonKeyFields_.push_back(i);
        }
    }

    // Automatic keys read back into rows are noted in `assignedKeys`.
    void write(Row &row, std::vector<std::pair<Row *, int>> &assignedKeys) {
        switch (row.status) {
            case RowStatus::Modified:
                update(row);
                break;
            case RowStatus::Inserted:
                insert(row, assignedKeys);
                break;
            case RowStatus::Deleted:
                remove(row);
                break;
            case RowStatus::Unmodified:
                break;
        }
    }

    // Reads the row's stored values back by its key into the columns of the table; false when
    // the row is no longer stored.
    bool reread(Row &row) {
        requireKey();
        QStringList names;
        for (int i : tableFields_)
            names << quoted(query_.field(i).column);
        Statement select(query_.connection(),
                         QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                             .arg(names.join(u','), quoted(table_), keyCondition()));
        bindKey(select, row, 1);
        if (!select.step())
            return false;
        for (std::size_t c = 0; c < tableFields_.size(); ++c) {
            const int i = tableFields_[c];
            Value &value = row.values[std::size_t(i)];
            // As the opening reads them: a text column's stored number stays the text it is.
            if (query_.field(i).kind == FieldKind::Text) {
                const std::optional<std::string_view> text = select.textOrNull(int(c));
                value = text ? Value::fromUtf8(text->data(), qsizetype(text->size())) : Value();
            } else {
                value = select.value(int(c), query_.field(i).kind);
            }
        }
        select.reset();
        return true;
    }

private:
    void requireKey() const {
        if (table_.isEmpty())
            throw DatabaseError(QStringLiteral("无法写入：查询结果不属于任何表"));
        if (keyFields_.empty())
            throw DatabaseError(
                QStringLiteral("无法确定要修改的行：表 %1 的主键不在查询结果中").arg(table_));
    }

    void update(Row &row) {
        if (!query_.updateSql_.isEmpty()) {
            updateOwn(row);
            return;
        }
        requireKey();
        // Only the columns that changed: a column another program changed meanwhile keeps
        // its value.
        std::vector<int> changed;
        for (const auto &entry : row.old)
            if (std::find(tableFields_.begin(), tableFields_.end(), entry.first) !=
                tableFields_.end())
                changed.push_back(entry.first);
        if (changed.empty())
            return;
        std::sort(changed.begin(), changed.end());
        const std::vector<int> &inputs = guardedInputs(changed);
        auto &statement = updates_[changed];
        if (!statement) {
            // Column names are identifiers, quoted; values go to positional parameters, so a
            // name can never become SQL text.
            QStringList sets;
            for (int i : changed)
                sets << quoted(query_.field(i).column) + QStringLiteral("=?");
            statement = std::make_unique<Statement>(
                query_.connection(),
                QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                    .arg(quoted(table_), sets.join(u','),
                         keyCondition() + unchanged(changed) + unchangedInputs(inputs)));
        }
        int p = 1;
        for (int i : changed)
            statement->bindInPlace(p++, row.values[std::size_t(i)]);
        p = bindKey(*statement, row, p);
        if (checksOldValues_)
            p = bindOld(*statement, row, changed, p);
        for (int i : inputs)
            for (int n = checksOldValues_ ? 1 : 2; n > 0; --n)
                statement->bindInPlace(p++, query_.oldValueOf(row, i));
        send(*statement, row, !inputs.empty());
    }

    // The rule inputs an update of `changed` must find as read: all of them when it changes
    // one, none otherwise.
    const std::vector<int> &guardedInputs(const std::vector<int> &changed) const {
        static const std::vector<int> none;
        for (int i : changed)
            if (std::find(ruleInputs_.begin(), ruleInputs_.end(), i) != ruleInputs_.end())
                return ruleInputs_;
        return none;
    }

    // Each input as read. A server stores exact decimals; a file may hold the number in REAL
    // storage with more digits than the four the program reads back (47.12345 reads as
    // 47.1235), so a number within the rounding of the value read is the same one.
    QString unchangedInputs(const std::vector<int> &inputs) const {
        QString condition;
        for (int i : inputs)
            condition += (checksOldValues_ ? QStringLiteral(" AND %1 IS NOT DISTINCT FROM ?")
                                           : QStringLiteral(" AND (%1 IS ? OR abs(%1 - ?) < "
                                                            "0.00006)"))
                             .arg(quoted(query_.field(i).column));
        return condition;
    }

    void updateOwn(Row &row) {
        if (!update_) {
            update_ = std::make_unique<Statement>(query_.connection(), query_.updateSql_);
            for (int p = 1; p <= update_->parameterCount(); ++p) {
                QString name = update_->parameterName(p);
                const bool old = name.startsWith(QLatin1String("old_"), Qt::CaseInsensitive);
                if (old)
                    name.remove(0, 4);
                const int field = query_.fieldIndex(name);
                if (field < 0)
                    throw DatabaseError(QStringLiteral("更新语句的参数 %1 没有对应的字段")
                                            .arg(update_->parameterName(p)));
                updateBinding_.push_back({field, old});
            }
        }
        for (std::size_t p = 0; p < updateBinding_.size(); ++p) {
            const auto [field, old] = updateBinding_[p];
            // The row holds both forms while the statement runs: no copy needed.
            update_->bindInPlace(
                int(p) + 1, old ? query_.oldValueOf(row, field) : row.values[std::size_t(field)]);
        }
        send(*update_, row);
    }

    void insert(Row &row, std::vector<std::pair<Row *, int>> &assignedKeys) {
        if (table_.isEmpty())
            throw DatabaseError(QStringLiteral("无法写入：查询结果不属于任何表"));
        quint64 mask = 0;
        std::vector<int> columns;
        for (int i : tableFields_)
            if (!row.values[std::size_t(i)].isNull()) {
                columns.push_back(i);
                mask |= quint64(1) << (i & 63);
            }
        auto &statement = inserts_[mask];
        if (!statement) {
            QStringList names, marks;
            for (int i : columns) {
                names << quoted(query_.field(i).column);
                marks << QStringLiteral("?");
            }
            QString sql = columns.empty()
                              ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoted(table_))
                              : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(quoted(table_), names.join(u','), marks.join(u','));
            // An engine that hands the assigned key back with the insert is asked for it.
            if (const int key = autoKeyField(); key >= 0)
                sql += query_.connection().engine().returningClause(query_.field(key).column);
            statement = std::make_unique<Statement>(query_.connection(), sql);
        }
        for (std::size_t c = 0; c < columns.size(); ++c)
            statement->bindInPlace(int(c) + 1, row.values[std::size_t(columns[c])]);
        awaiting_.push_back(&row);
        statement->send([this, &row, &assignedKeys](const WriteReply &reply) {
            awaiting_.pop_front();
            // The database chose the automatic key: read it back into the row.
            for (int i : keyFields_)
                if (query_.field(i).autoKey && row.values[std::size_t(i)].isNull()) {
                    row.values[std::size_t(i)] =
                        reply.returned ? Value::integer(reply.returned->asInteger())
                                       : Value::integer(query_.connection().lastInsertRowId());
                    assignedKeys.emplace_back(&row, i);
                }
        });
        statement->reset();
    }

public:
    // True when an inserted row's key is known only once the database has answered.
    bool assignsKeys() const { return autoKeyField() >= 0; }

    // Throws, once, when an update or a delete sent so far found no row to change.
    void reportMissing() {
        if (Row *row = std::exchange(missing_, nullptr))
            requireRowFound(*row);
    }
    bool anyMissing() const { return missing_ != nullptr; }

    // The row whose write failed: the first one sent and not answered.
    Row *failedRow() const { return awaiting_.empty() ? nullptr : awaiting_.front(); }

    // Called while the failure of `row`'s write is handled, once the apply is undone: throws
    // it again in the operator's words when it is a new row's key already stored or held by
    // another new row of the list, or a row another station kept locked for longer than the
    // session waits. Other failures are left to the caller.
    void nameFailure(const Row &row) {
        try {
            throw;
        } catch (const DatabaseError &error) {
            if (keyFields_.empty())
                return;
            const int code = error.extendedCode();
            if (code == SQLITE_BUSY_TIMEOUT)
                throw DatabaseError(
                    messages::rowBeingSaved(
                        query_.rowName_.isEmpty() ? keyNames() : query_.rowName_, keyText(row)),
                    code);
            if ((code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY) &&
                row.status == RowStatus::Inserted && (keyHeldElsewhere(row) || isStored(row)))
                throw DatabaseError(messages::keyTaken(keyNames(), keyText(row)), code);
        } catch (...) {
        }
    }

private:
    // Sends an update or a delete; one that changes nothing is noted for reportMissing().
    // `guarded`: it also required the rule inputs as read.
    void send(Statement &statement, Row &row, bool guarded = false) {
        awaiting_.push_back(&row);
        statement.send([this, &row, guarded](const WriteReply &reply) {
            awaiting_.pop_front();
            if (reply.changes == 0 && !missing_) {
                missing_ = &row;
                missingGuarded_ = guarded;
            }
        });
        statement.reset();
    }

    int autoKeyField() const {
        for (int i : keyFields_)
            if (query_.field(i).autoKey)
                return i;
        return -1;
    }

    void remove(Row &row) {
        requireKey();
        if (!delete_)
            delete_ = std::make_unique<Statement>(
                query_.connection(),
                QStringLiteral("DELETE FROM %1 WHERE %2")
                    .arg(quoted(table_), keyCondition() + unchanged(nonKeyFields_)));
        const int p = bindKey(*delete_, row, 1);
        if (checksOldValues_)
            bindOld(*delete_, row, nonKeyFields_, p);
        send(*delete_, row);
    }

    QString keyCondition() const {
        QStringList where;
        for (int i : keyFields_)
            where << quoted(query_.field(i).column) + QStringLiteral("=?");
        return where.join(QLatin1String(" AND "));
    }

    // On an engine that checks them: the columns must still hold the values read.
    QString unchanged(const std::vector<int> &fields) const {
        QString condition;
        if (checksOldValues_)
            for (int i : fields)
                condition += QStringLiteral(" AND %1 IS NOT DISTINCT FROM ?")
                                 .arg(quoted(query_.field(i).column));
        return condition;
    }

    // The row's values as read, from parameter `first` on; returns the next one's position.
    int bindOld(Statement &statement, const Row &row, const std::vector<int> &fields,
                int first) const {
        for (int i : fields)
            statement.bindInPlace(first++, query_.oldValueOf(row, i));
        return first;
    }
    int bindKey(Statement &statement, const Row &row, int first) const {
        return bindOld(statement, row, keyFields_, first);
    }

    // The key a row is stored under; a new row's, the one it is to be stored under.
    const Value &keyValue(const Row &row, int field) const {
        return row.status == RowStatus::Inserted ? row.values[std::size_t(field)]
                                                 : query_.oldValueOf(row, field);
    }

    bool isStored(const Row &row) const {
        Statement find(
            query_.connection(),
            QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(quoted(table_), keyCondition()));
        int p = 1;
        for (int i : keyFields_)
            find.bindInPlace(p++, keyValue(row, i));
        const bool stored = find.step();
        find.reset();
        return stored;
    }

    // Another new row of the list has the same key.
    bool keyHeldElsewhere(const Row &row) const {
        for (const Row *other : query_.pending_) {
            if (other == &row || other->status != RowStatus::Inserted)
                continue;
            bool same = true;
            for (int i : keyFields_)
                same = same && other->values[std::size_t(i)] == row.values[std::size_t(i)];
            if (same)
                return true;
        }
        return false;
    }

    // A row deleted or renumbered elsewhere: the change has nowhere to go, and saying nothing
    // would report a save that stored nothing.
    [[noreturn]] void requireRowFound(const Row &row) const {
        if ((checksOldValues_ || missingGuarded_) && query_.updateSql_.isEmpty() &&
            !keyFields_.empty()) {
            // The key or the values read no longer match: tell the operator which it was.
            const QString what = query_.rowName_.isEmpty() ? keyNames() : query_.rowName_;
            Statement find(
                query_.connection(),
                QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(quoted(table_), keyCondition()));
            bindKey(find, row, 1);
            const bool stored = find.step();
            find.reset();
            if (stored)
                throw DatabaseError(checksOldValues_
                                        ? messages::changedElsewhere(what, keyText(row))
                                        : messages::changedByOtherProgram(what, keyText(row)));
            if (checksOldValues_)
                throw DatabaseError(messages::deletedElsewhere(what, keyText(row)));
        }
        std::vector<int> key = keyFields_;
        if (key.empty())
            for (const auto &[field, old] : updateBinding_)
                if (old)
                    key.push_back(field);
        QStringList names, values;
        for (int i : key) {
            names << query_.field(i).name;
            values << query_.field(i).textOf(query_.oldValueOf(row, i));
        }
        throw DatabaseError(messages::rowGone(names.join(u'/'), values.join(u'/')));
    }

    QString keyNames() const {
        QStringList names;
        for (int i : keyFields_)
            names << query_.field(i).name;
        return names.join(u'/');
    }

    QString keyText(const Row &row) const {
        QStringList values;
        for (int i : keyFields_)
            values << query_.field(i).textOf(keyValue(row, i));
        return values.join(u'/');
    }

    Query &query_;
    const bool checksOldValues_;
    QString table_;
    std::vector<int> tableFields_;
    std::vector<int> keyFields_;
    std::vector<int> nonKeyFields_;
    std::vector<int> ruleInputs_;
    std::map<std::vector<int>, std::unique_ptr<Statement>> updates_;
    std::unique_ptr<Statement> update_;  // the query's own statement
    std::vector<std::pair<int, bool>> updateBinding_;
    std::map<quint64, std::unique_ptr<Statement>> inserts_;
    std::unique_ptr<Statement> delete_;
    Row *missing_ = nullptr;  // the first row an update or delete did not find
    bool missingGuarded_ = false;
    std::deque<Row *> awaiting_;  // rows whose writes were sent, in order, until answered
};

Query::Query(Transaction &transaction, QObject *parent)
    : QObject(parent), transaction_(transaction) {}

Query::~Query() {
    forgetWrites();
}

Connection &Query::connection() const {
    return transaction_.connection();
}

void Query::setSql(const QString &sql) {
    if (isActive())
        close();
    sql_ = sql;
}

void Query::setParam(const QString &name, const Value &value) {
    namedParams_[name.toLower()] = value;
}

void Query::setParam(int position, const Value &value) {
    if (position >= int(positionalParams_.size()))
        positionalParams_.resize(std::size_t(position) + 1);
    positionalParams_[std::size_t(position)] = value;
}

void Query::clearParams() {
    namedParams_.clear();
    positionalParams_.clear();
}

void Query::addDataChangeHandler(std::function<void(int)> handler) {
    dataChangeHandlers_.push_back(std::move(handler));
}

void Query::bindParams(Statement &statement) const {
    std::size_t position = 0;
    for (int p = 1; p <= statement.parameterCount(); ++p) {
        const QString name = statement.parameterName(p);
        if (name.isEmpty()) {
            statement.bind(
                p, position < positionalParams_.size() ? positionalParams_[position] : Value());
            ++position;
        } else {
            statement.bind(p, namedParams_.value(name.toLower()));
        }
    }
}

std::vector<FieldDef> Query::readFields(Statement &statement, bool hasRow) const {
    std::vector<FieldDef> fields;
    const int count = statement.columnCount();
    const Engine &engine = connection().engine();
    std::map<QString, int> keysPerTable;
    for (int c = 0; c < count; ++c) {
        FieldDef f;
        f.name = statement.columnName(c);
        f.table = statement.tableName(c);
        f.column = statement.originName(c);
        const QString declared = statement.declaredType(c);
        if (!declared.isEmpty()) {
            f.kind = FieldDef::kindOfDeclaredType(declared, &f.size);
        } else if (hasRow) {
            // An expression: take the kind of what it yields.
            f.kind = statement.storageKind(c);
        }
        if (!f.table.isEmpty()) {
            engine.columnKey(f.table, f.column, declared, &f.primaryKey, &f.autoKey);
            if (f.primaryKey)
                ++keysPerTable[f.table.toLower()];
        }
        fields.push_back(std::move(f));
    }
    // Only a lone key is assigned by the engine (SQLite: a lone INTEGER PRIMARY KEY).
    for (FieldDef &f : fields)
        if (f.autoKey && keysPerTable[f.table.toLower()] != 1)
            f.autoKey = false;
    return fields;
}

void Query::open() {
    if (isActive())
        return;
    load();
}

void Query::reopen() {
    load();
}

void Query::openInstead(const QString &sql, const QHash<QString, Value> &namedParams) {
    QString sql0 = std::exchange(sql_, sql);
    QHash<QString, Value> named0 = std::exchange(namedParams_, {});
    std::vector<Value> positional0 = std::exchange(positionalParams_, {});
    for (auto it = namedParams.cbegin(); it != namedParams.cend(); ++it)
        setParam(it.key(), it.value());
    try {
        load();
    } catch (...) {
        sql_ = std::move(sql0);
        namedParams_ = std::move(named0);
        positionalParams_ = std::move(positional0);
        throw;
    }
}

void Query::load() {
    if (beforeOpen)
        beforeOpen(*this);
    Statement statement(connection(), sql_);
    bindParams(statement);

    // Read whole before anything is replaced: a read that fails leaves the rows held as they
    // were.
    // Declared before the rows, which it outlives.
    auto rowMemory = std::make_unique<RowArena>();
    auto pool = std::make_unique<std::pmr::deque<Row>>(rowMemory.get());
    std::vector<Row *> rows;
    bool hasRow = statement.step();
    std::vector<FieldDef> fields = readFields(statement, hasRow);
    const std::size_t count = fields.size();
    std::vector<TextInterner> interners(count);
    while (hasRow) {
        Row *row = &pool->emplace_back(rowMemory.get(), count);
        for (std::size_t c = 0; c < count; ++c) {
            if (fields[c].kind == FieldKind::Text) {
                // One call tells NULL from text: a NULL has no text pointer.
                const std::optional<std::string_view> text = statement.textOrNull(int(c));
                if (text)
                    row->values[c] = interners[c].get(*text);
            } else {
                row->values[c] = statement.value(int(c), fields[c].kind);
            }
        }
        rows.push_back(row);
        hasRow = statement.step();
    }
    statement.reset();

    Q_EMIT aboutToReset();
    struct ResetGuard {
        Query *q;
        ~ResetGuard() { Q_EMIT q->resetDone(); }
    } guard{this};
    // The rows are held: nothing keeps the read open while the operator looks at them.
    transaction_.endRead();
    forgetWrites();
    // Rows of an earlier reading, and the changes that pointed at them, go with it.
    rows_.clear();
    pending_.clear();
    buffer_.clear();
    fields_ = std::move(fields);
    pool_ = std::move(pool);
    rowMemory_ = std::move(rowMemory);  // after the rows that used the old one
    rows_ = std::move(rows);
    state_ = State::Browse;
    modified_ = false;
    bof_ = true;
    eof_ = rows_.empty();
    current_ = rows_.empty() ? -1 : 0;
    if (afterOpen)
        afterOpen(*this);
}

void Query::close() {
    if (!isActive())
        return;
    Q_EMIT aboutToReset();
    forgetWrites();
    rows_.clear();
    pool_.reset();
    rowMemory_.reset();
    pending_.clear();
    buffer_.clear();
    fields_.clear();
    state_ = State::Inactive;
    modified_ = false;
    current_ = -1;
    bof_ = eof_ = true;
    Q_EMIT resetDone();
}

int Query::fieldIndex(const QString &name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

int Query::requireField(const QString &name) const {
    const int index = fieldIndex(name);
    if (index < 0)
        throw DatabaseError(QStringLiteral("找不到字段：%1").arg(name));
    return index;
}

void Query::requireActive() const {
    if (!isActive())
        throw DatabaseError(messages::listNotOpen());
}

void Query::setCurrent(int row) {
    if (row == current_)
        return;
    current_ = row;
    Q_EMIT currentRowChanged(row);
}

void Query::first() {
    requireActive();
    checkBrowseMode();
    setCurrent(rows_.empty() ? -1 : 0);
    bof_ = true;
    eof_ = rows_.empty();
}

void Query::last() {
    requireActive();
    checkBrowseMode();
    setCurrent(rowCount() - 1);
    eof_ = true;
    bof_ = rows_.empty();
}

void Query::next() {
    requireActive();
    checkBrowseMode();
    if (current_ + 1 < rowCount()) {
        setCurrent(current_ + 1);
        bof_ = false;
        eof_ = false;
    } else {
        eof_ = true;
    }
}

void Query::prior() {
    requireActive();
    checkBrowseMode();
    if (current_ > 0) {
        setCurrent(current_ - 1);
        bof_ = false;
        eof_ = false;
    } else {
        bof_ = true;
    }
}

void Query::moveTo(int row) {
    requireActive();
    if (row == current_)
        return;
    checkBrowseMode();
    if (row < 0 || row >= rowCount())
        return;
    setCurrent(row);
    bof_ = row == 0;
    eof_ = false;
}

void Query::edit() {
    requireActive();
    if (isEditing())
        return;
    if (rows_.empty()) {
        append();
        return;
    }
    const Row &current = *rows_[std::size_t(current_)];
    buffer_.assign(current.values, current.values + current.count);
    state_ = State::Edit;
    modified_ = false;
}

void Query::append(const std::function<void()> &initialize) {
    requireActive();
    checkBrowseMode();
    const int row = rowCount();
    Q_EMIT rowAboutToBeInserted(row);
    Row *fresh = &pool_->emplace_back(rowMemory_.get(), fields_.size());
    rows_.push_back(fresh);
    buffer_.assign(fresh->values, fresh->values + fresh->count);
    state_ = State::Insert;
    Q_EMIT rowInserted(row);
    setCurrent(row);
    bof_ = false;
    eof_ = true;
    if (initialize)
        initialize();
    modified_ = false;
}

void Query::takeBuffer(Row &row) {
    std::move(buffer_.begin(), buffer_.end(), row.values);
    buffer_.clear();
}

void Query::post() {
    requireActive();
    if (!isEditing())
        return;
    Row &row = *rows_[std::size_t(current_)];
    if (state_ == State::Insert) {
        takeBuffer(row);
        row.status = RowStatus::Inserted;
        pending_.push_back(&row);
    } else {
        if (row.status == RowStatus::Unmodified) {
            row.status = RowStatus::Modified;
            pending_.push_back(&row);
        }
        if (row.status == RowStatus::Modified) {
            for (std::size_t f = 0; f < buffer_.size(); ++f) {
                if (identical(buffer_[f], row.values[f]))
                    continue;
                const bool saved = std::any_of(row.old.begin(), row.old.end(),
                                               [f](const auto &o) { return o.first == int(f); });
                if (!saved)
                    row.old.emplace_back(int(f), row.values[f]);
            }
            // A value set back to the stored one is no change; a row with none left is not
            // pending (a recomputed value equal to the stored one writes nothing).
            std::erase_if(row.old, [this](const auto &o) {
                return identical(o.second, buffer_[std::size_t(o.first)]);
            });
            if (row.old.empty() && !row.written) {
                row.status = RowStatus::Unmodified;
                removePending(&row);
            }
        }
        takeBuffer(row);
    }
    buffer_.clear();
    state_ = State::Browse;
    modified_ = false;
    Q_EMIT rowChanged(current_);
}

void Query::cancel() {
    if (!isEditing())
        return;
    const bool inserting = state_ == State::Insert;
    buffer_.clear();
    state_ = State::Browse;
    modified_ = false;
    if (inserting) {
        const int row = current_;
        Q_EMIT rowAboutToBeRemoved(row);
        Row &dropped = *rows_[std::size_t(row)];
        std::fill_n(dropped.values, dropped.count, Value());
        rows_.erase(rows_.begin() + row);
        current_ = -1;
        Q_EMIT rowRemoved(row);
        setCurrent(rows_.empty() ? -1 : std::min(row, rowCount() - 1));
        eof_ = rows_.empty() || current_ == rowCount() - 1;
    } else {
        Q_EMIT rowChanged(current_);
    }
}

void Query::checkBrowseMode() {
    if (!isEditing())
        return;
    if (modified_)
        post();
    else
        cancel();
}

void Query::deleteRow() {
    requireActive();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    if (rows_.empty())
        throw DatabaseError(QStringLiteral("数据集为空，无法删除"));
    if (state_ == State::Edit) {
        buffer_.clear();
        state_ = State::Browse;
        modified_ = false;
    }
    const int index = current_;
    Q_EMIT rowAboutToBeRemoved(index);
    Row *row = rows_[std::size_t(index)];
    rows_.erase(rows_.begin() + index);
    current_ = -1;
    if (row->status == RowStatus::Inserted) {
        // Never written: dropping the insert is all a delete needs.
        removePending(row);
    } else {
        if (row->status == RowStatus::Unmodified)
            pending_.push_back(row);
        row->status = RowStatus::Deleted;
    }
    Q_EMIT rowRemoved(index);
    setCurrent(rows_.empty() ? -1 : std::min(index, rowCount() - 1));
    eof_ = rows_.empty();
    bof_ = rows_.empty();
}

void Query::removePending(Row *row) {
    pending_.erase(std::remove(pending_.begin(), pending_.end(), row), pending_.end());
}

Value Query::value(int field) const {
    if (current_ < 0 || field < 0 || field >= fieldCount())
        return {};
    return valueAt(current_, field);
}

Value Query::valueAt(int row, int field) const {
    if (row == current_ && isEditing())
        return buffer_[std::size_t(field)];
    return rows_[std::size_t(row)]->values[std::size_t(field)];
}

Query::RowStatus Query::rowStatus(int row) const {
    if (row == current_ && state_ == State::Insert)
        return RowStatus::Inserted;
    return rows_[std::size_t(row)]->status;
}

void Query::setValue(int field, const Value &value) {
    requireActive();
    if (!isEditing())
        throw DatabaseError(QStringLiteral("数据集不在编辑或插入状态，不能修改字段"));
    const FieldDef &def = fields_.at(std::size_t(field));
    // Characters never outnumber UTF-8 bytes: count them only for a long text.
    if (def.kind == FieldKind::Text && def.size > 0 && value.isText() &&
        value.utf8().size() > std::size_t(def.size) && codePoints(value.utf8()) > def.size)
        throw ConversionError(messages::tooLong(def.name, def.size));
    buffer_[std::size_t(field)] = value;
    modified_ = true;
    Q_EMIT rowChanged(current_);
    for (const auto &handler : dataChangeHandlers_)
        handler(field);
}

void Query::setText(int field, const QString &text) {
    setValue(field, fields_.at(std::size_t(field)).valueFromText(text));
}

const Value &Query::oldValueOf(const Row &row, int field) const {
    static const Value null;
    if (row.status == RowStatus::Inserted)
        return null;
    for (const auto &[f, v] : row.old)
        if (f == field)
            return v;
    return row.values[std::size_t(field)];
}

Query::RowStatus Query::WrittenRow::status() const {
    return row_.status;
}

Value Query::WrittenRow::value(int field) const {
    if (field < 0 || field >= row_.count)
        throw std::out_of_range("no such field");
    return row_.values[field];
}

Value Query::WrittenRow::oldValue(int field) const {
    return query_.oldValueOf(row_, field);
}

Value Query::oldValue(int field) const {
    if (current_ < 0 || state_ == State::Insert)
        return {};
    return oldValueOf(*rows_[std::size_t(current_)], field);
}

void Query::applyUpdates() {
    requireActive();
    checkBrowseMode();
    std::vector<Row *> rows;
    for (Row *row : pending_)
        if (!row->written)
            rows.push_back(row);
    if (rows.empty())
        return;
    // All of the apply or none of it: a failure part-way leaves nothing half-written for a
    // later commit to store.
    Savepoint savepoint(transaction_);
    Writer writer(*this);
    std::vector<std::pair<Row *, int>> keys;
    try {
        {
            // A server is sent every write before any reply is awaited.
            WriteBatch batch(connection());
            for (Row *row : rows) {
                writer.write(*row, keys);
                if (writer.anyMissing())
                    break;  // known at once where writes are not batched
                if (!rowWritten)
                    continue;
                // What the handler reads is the row as stored, its new key included.
                if (row->status == RowStatus::Inserted && writer.assignsKeys())
                    batch.flush();
                rowWritten(WrittenRow(*this, *row));
            }
            batch.flush();
        }
        writer.reportMissing();
        savepoint.release();
    } catch (...) {
        const Row *failed = writer.failedRow();
        savepoint.rollback();
        for (const auto &[row, field] : keys)
            row->values[std::size_t(field)] = Value();
        // A row found missing before a later write failed is what the operator is told; it is
        // looked up once the failed writes are undone.
        writer.reportMissing();
        if (failed)
            writer.nameFailure(*failed);
        throw;
    }
    for (Row *row : rows) {
        row->written = true;
        if (row->status == RowStatus::Inserted) {
            // Inserted rows sit near the end: look from there.
            auto it = std::find(rows_.rbegin(), rows_.rend(), row);
            if (it != rows_.rend())
                Q_EMIT rowChanged(int(rows_.rend() - it) - 1);
        }
    }
    assignedKeys_.insert(assignedKeys_.end(), keys.begin(), keys.end());
    if (transaction_.isActive()) {
        transaction_.addListener(this);
        listening_ = true;
    } else {
        committed();  // without a transaction every statement stored itself
    }
}

bool Query::refreshRow(int index) {
    requireActive();
    if (isEditing()) {
        const bool inserting = state_ == State::Insert && index == current_;
        cancel();
        if (inserting)
            return false;
    }
    if (index < 0 || index >= rowCount())
        return false;
    Row *row = rows_[std::size_t(index)];
    if (row->status == RowStatus::Inserted)
        return true;
    const bool stored = Writer(*this).reread(*row);
    // Held again: nothing keeps the read open while the operator looks at the row.
    transaction_.endRead();
    removePending(row);
    row->status = RowStatus::Unmodified;
    row->old.clear();
    row->written = false;
    if (stored) {
        Q_EMIT rowChanged(index);
        return true;
    }
    // The current row stays current; when it is the one that goes, its neighbour is.
    const int current =
        current_ == index ? std::min(index, rowCount() - 2) : current_ - (current_ > index ? 1 : 0);
    Q_EMIT rowAboutToBeRemoved(index);
    rows_.erase(rows_.begin() + index);
    current_ = -1;
    Q_EMIT rowRemoved(index);
    setCurrent(current);
    eof_ = rows_.empty() || current_ == rowCount() - 1;
    bof_ = rows_.empty() || current_ == 0;
    return false;
}

void Query::committed() {
    listening_ = false;
    assignedKeys_.clear();
    std::erase_if(pending_, [](Row *row) {
        if (!row->written)
            return false;
        row->written = false;
        row->status = RowStatus::Unmodified;
        row->old.clear();
        return true;
    });
}

void Query::rolledBack() {
    listening_ = false;
    // Undone: the changes are pending as before, to be written again.
    for (Row *row : pending_)
        row->written = false;
    for (const auto &[row, field] : assignedKeys_) {
        row->values[std::size_t(field)] = Value();
        auto it = std::find(rows_.begin(), rows_.end(), row);
        if (it != rows_.end())
            Q_EMIT rowChanged(int(it - rows_.begin()));
    }
    assignedKeys_.clear();
}

void Query::forgetWrites() {
    // Only a query waiting for a commit touches the transaction: one that is not may outlive it.
    if (listening_)
        transaction_.removeListener(this);
    listening_ = false;
    assignedKeys_.clear();
}
