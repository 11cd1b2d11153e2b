#include "data/querywriter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/messages.h"
#include "data/statement.h"

Query::Writer::Writer(Query &query)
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

void Query::Writer::write(Row &row, std::vector<std::pair<Row *, int>> &assignedKeys) {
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

bool Query::Writer::reread(Row &row) {
    requireKey();
    QStringList names;
    for (int i : tableFields_)
        names << quotedIdentifier(query_.field(i).column);
    Statement select(query_.connection(),
                     QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                         .arg(names.join(u','), quotedIdentifier(table_), keyCondition()));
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

void Query::Writer::requireKey() const {
    if (table_.isEmpty())
        throw DatabaseError(QStringLiteral("无法写入：查询结果不属于任何表"));
    if (keyFields_.empty())
        throw DatabaseError(
            QStringLiteral("无法确定要修改的行：表 %1 的主键不在查询结果中").arg(table_));
}

void Query::Writer::update(Row &row) {
    requireKey();
    // Only the columns that changed: a column another program changed meanwhile keeps
    // its value.
    std::vector<int> changed;
    for (const auto &entry : row.old)
        if (std::find(tableFields_.begin(), tableFields_.end(), entry.first) != tableFields_.end())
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
            sets << quotedIdentifier(query_.field(i).column) + QStringLiteral("=?");
        statement = std::make_unique<Statement>(
            query_.connection(),
            QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                .arg(quotedIdentifier(table_), sets.join(u','),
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

const std::vector<int> &Query::Writer::guardedInputs(const std::vector<int> &changed) const {
    static const std::vector<int> none;
    for (int i : changed)
        if (std::find(ruleInputs_.begin(), ruleInputs_.end(), i) != ruleInputs_.end())
            return ruleInputs_;
    return none;
}

QString Query::Writer::unchangedInputs(const std::vector<int> &inputs) const {
    QString condition;
    for (int i : inputs)
        condition += (checksOldValues_ ? QStringLiteral(" AND %1 IS NOT DISTINCT FROM ?")
                                       : QStringLiteral(" AND (%1 IS ? OR abs(%1 - ?) < "
                                                        "0.00006)"))
                         .arg(quotedIdentifier(query_.field(i).column));
    return condition;
}

void Query::Writer::insert(Row &row, std::vector<std::pair<Row *, int>> &assignedKeys) {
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
            names << quotedIdentifier(query_.field(i).column);
            marks << QStringLiteral("?");
        }
        QString sql =
            columns.empty()
                ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quotedIdentifier(table_))
                : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quotedIdentifier(table_), names.join(u','), marks.join(u','));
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

void Query::Writer::reportMissing() {
    if (Row *row = std::exchange(missing_, nullptr))
        requireRowFound(*row);
}

void Query::Writer::nameFailure(const Row &row) {
    try {
        throw;
    } catch (const DatabaseError &error) {
        if (keyFields_.empty())
            return;
        if (error.kind() == DatabaseError::Kind::LockTimeout)
            throw DatabaseError(
                messages::rowBeingSaved(query_.rowName_.isEmpty() ? keyNames() : query_.rowName_,
                                        keyText(row)),
                error.kind(), error.engineCode());
        if (error.kind() == DatabaseError::Kind::Duplicate && row.status == RowStatus::Inserted &&
            (keyHeldElsewhere(row) || isStored(row)))
            throw DatabaseError(messages::keyTaken(keyNames(), keyText(row)), error.kind(),
                                error.engineCode());
    } catch (...) {
    }
}

void Query::Writer::send(Statement &statement, Row &row, bool guarded) {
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

int Query::Writer::autoKeyField() const {
    for (int i : keyFields_)
        if (query_.field(i).autoKey)
            return i;
    return -1;
}

void Query::Writer::remove(Row &row) {
    requireKey();
    if (!delete_)
        delete_ = std::make_unique<Statement>(
            query_.connection(),
            QStringLiteral("DELETE FROM %1 WHERE %2")
                .arg(quotedIdentifier(table_), keyCondition() + unchanged(nonKeyFields_)));
    const int p = bindKey(*delete_, row, 1);
    if (checksOldValues_)
        bindOld(*delete_, row, nonKeyFields_, p);
    send(*delete_, row);
}

QString Query::Writer::keyCondition() const {
    QStringList where;
    for (int i : keyFields_)
        where << quotedIdentifier(query_.field(i).column) + QStringLiteral("=?");
    return where.join(QLatin1String(" AND "));
}

QString Query::Writer::unchanged(const std::vector<int> &fields) const {
    QString condition;
    if (checksOldValues_)
        for (int i : fields)
            condition += QStringLiteral(" AND %1 IS NOT DISTINCT FROM ?")
                             .arg(quotedIdentifier(query_.field(i).column));
    return condition;
}

int Query::Writer::bindKey(Statement &statement, const Row &row, int first) const {
    return bindOld(statement, row, keyFields_, first);
}

const Value &Query::Writer::keyValue(const Row &row, int field) const {
    return row.status == RowStatus::Inserted ? row.values[std::size_t(field)]
                                             : query_.oldValueOf(row, field);
}

bool Query::Writer::isStored(const Row &row) const {
    Statement find(
        query_.connection(),
        QStringLiteral("SELECT 1 FROM %1 WHERE %2").arg(quotedIdentifier(table_), keyCondition()));
    int p = 1;
    for (int i : keyFields_)
        find.bindInPlace(p++, keyValue(row, i));
    const bool stored = find.step();
    find.reset();
    return stored;
}

bool Query::Writer::keyHeldElsewhere(const Row &row) const {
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

QString Query::Writer::keyNames() const {
    QStringList names;
    for (int i : keyFields_)
        names << query_.field(i).name;
    return names.join(u'/');
}

QString Query::Writer::keyText(const Row &row) const {
    QStringList values;
    for (int i : keyFields_)
        values << query_.field(i).textOf(keyValue(row, i));
    return values.join(u'/');
}

std::optional<QString> Query::Writer::staleReason(const Row &row) const {
    if (!(checksOldValues_ || missingGuarded_) || keyFields_.empty() || !isStored(row))
        return std::nullopt;
    const QString what = query_.rowName_.isEmpty() ? keyNames() : query_.rowName_;
    return checksOldValues_ ? messages::changedElsewhere(what, keyText(row))
                            : messages::changedByOtherProgram(what, keyText(row));
}

void Query::Writer::requireRowFound(const Row &row) const {
    // The key or the values read no longer match: tell the operator which it was.
    if (const std::optional<QString> reason = staleReason(row))
        throw DatabaseError(*reason);
    if (checksOldValues_ && !keyFields_.empty()) {
        const QString what = query_.rowName_.isEmpty() ? keyNames() : query_.rowName_;
        throw DatabaseError(messages::deletedElsewhere(what, keyText(row)));
    }
    QStringList names, values;
    for (int i : keyFields_) {
        names << query_.field(i).name;
        values << query_.field(i).textOf(query_.oldValueOf(row, i));
    }
    throw DatabaseError(messages::rowGone(names.join(u'/'), values.join(u'/')));
}
