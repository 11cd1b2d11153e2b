#include "data/query.h"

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
#include "data/querywriter.h"
#include "data/statement.h"

namespace {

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
    eof_ = true;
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
    eof_ = rows_.empty();
}

void Query::last() {
    requireActive();
    checkBrowseMode();
    setCurrent(rowCount() - 1);
    eof_ = true;
}

void Query::next() {
    requireActive();
    checkBrowseMode();
    if (current_ + 1 < rowCount()) {
        setCurrent(current_ + 1);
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
        eof_ = false;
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

Value Query::oldValueAt(int row, int field) const {
    if (row == current_ && state_ == State::Insert)
        return {};
    return oldValueOf(*rows_[std::size_t(row)], field);
}

void Query::applyUpdates() {
    apply(false);
}

std::vector<Query::StaleRow> Query::applyUpdatesExceptStale() {
    return apply(true);
}

std::vector<Query::StaleRow> Query::apply(bool keepStale) {
    requireActive();
    checkBrowseMode();
    std::vector<Row *> rows;
    for (Row *row : pending_)
        if (!row->written)
            rows.push_back(row);
    if (rows.empty())
        return {};
    std::vector<std::pair<Row *, int>> keys;
    std::vector<std::pair<Row *, QString>> stale;
    // A stale row is known only once its write has been answered, after the rows around it
    // were sent: the attempt is undone whole and made again without it, so that every
    // attempt stays all or nothing. Its write changed nothing, but what was written for it
    // (the weighing log) goes too. The last change left is not kept back: a save that
    // stores nothing fails as it always has.
    while (auto found = writeAll(rows, keys, keepStale && rows.size() > 1)) {
        stale.push_back(std::move(*found));
        std::erase(rows, stale.back().first);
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
    std::vector<StaleRow> kept;
    for (auto &[row, reason] : stale) {
        const auto it = std::find(rows_.begin(), rows_.end(), row);
        kept.push_back({it == rows_.end() ? -1 : int(it - rows_.begin()), std::move(reason)});
    }
    return kept;
}

std::optional<std::pair<Query::Row *, QString>> Query::writeAll(
    const std::vector<Row *> &rows, std::vector<std::pair<Row *, int>> &keys, bool keepStale) {
    // All of the apply or none of it: a failure part-way leaves nothing half-written for a
    // later commit to store.
    Savepoint savepoint(transaction_);
    Writer writer(*this);
    // Once the attempt is undone: the row found missing, when it is to be kept back. A failure
    // of a later row is then told by the next attempt, which leaves the stale row out.
    const auto undo = [&]() -> std::optional<std::pair<Row *, QString>> {
        savepoint.rollback();
        for (const auto &[row, field] : keys)
            row->values[std::size_t(field)] = Value();
        keys.clear();
        Row *missing = writer.missingRow();
        if (!keepStale || !missing || !connection().isConnected())
            return std::nullopt;
        try {
            if (std::optional<QString> reason = writer.staleReason(*missing))
                return std::pair{missing, std::move(*reason)};
        } catch (...) {
            // Not known to be stale: the apply's own failure is what is told.
        }
        return std::nullopt;
    };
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
        if (!keepStale || !writer.anyMissing()) {
            writer.reportMissing();
            savepoint.release();
            return std::nullopt;
        }
    } catch (...) {
        const Row *failed = writer.failedRow();
        if (auto stale = undo())
            return stale;
        // A row found missing before a later write failed is what the operator is told; it is
        // looked up once the failed writes are undone.
        writer.reportMissing();
        if (failed)
            writer.nameFailure(*failed);
        throw;
    }
    if (auto stale = undo())
        return stale;
    writer.reportMissing();  // deleted, or not guarded: the row is gone
    return std::nullopt;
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
