#include "core/register/weighingrecorder.h"

#include "core/record/recordformat.h"
#include "core/register/columns.h"
#include "core/register/weighlog.h"
#include "core/tables.h"

namespace {

// The key of a weight in entered_.
QString weightKey(const QString &ticket, const QString &column) {
    return ticket + u'\x1f' + column;
}

const TicketChange::Column *columnOf(const TicketChange &change, const QString &name) {
    for (const TicketChange::Column &column : change.columns)
        if (column.name() == name)
            return &column;
    return nullptr;
}

// True when the column's value changed in the record's terms: its canonical text. Most columns
// of a changed ticket hold the very same value, which needs no text to tell.
bool differs(const TicketChange::Column &column) {
    return !(column.before == column.after) && recordformat::canonicalValue(column.before) !=
                                                   recordformat::canonicalValue(column.after);
}

// The ticket as `change` left it, every column in the table's order (null for one the list
// does not hold).
chain::TicketState stateAfter(const TicketChange &change) {
    chain::TicketState state;
    for (const tables::Column &column : tables::named(QStringLiteral("bangdan")).columns) {
        const TicketChange::Column *written = columnOf(change, column.name);
        state.emplace_back(column.name, written ? written->after : Value());
    }
    return state;
}

}  // namespace

WeighingRecorder::WeighingRecorder(Transaction &transaction)
    : transaction_(transaction), appender_(transaction) {}

WeighingRecorder::~WeighingRecorder() {
    transaction_.removeListener(this);
}

void WeighingRecorder::noteEntered(const QString &ticket, const QString &column, const Value &value,
                                   const QString &origin) {
    entered_.insert(weightKey(ticket, column), {value, origin});
}

void WeighingRecorder::forgetEntered() {
    entered_.clear();
}

QString WeighingRecorder::originOf(const TicketChange &change) const {
    if (change.kind == TicketChange::Kind::Deleted)
        return {};
    QString origins[2];
    int i = 0;
    for (const QString &name : {column::Gross, column::Tare}) {
        const TicketChange::Column *column = columnOf(change, name);
        QString &origin = origins[i++];
        if (!column || !differs(*column))
            continue;
        const auto noted = entered_.constFind(weightKey(change.ticket, name));
        origin =
            noted != entered_.cend() && !column->after.isNull() && noted->value == column->after
                ? noted->origin
                : recordformat::origin::Typed;
    }
    return recordformat::originText(origins[0], origins[1]);
}

void WeighingRecorder::appendToRecord(const TicketChange &change) {
    if (!appender_.keepsRecord())
        return;
    std::vector<recordformat::Change> changes;
    for (const TicketChange::Column &column : change.columns) {
        switch (change.kind) {
            case TicketChange::Kind::Created:
                if (column.after.isNull())
                    continue;
                break;
            case TicketChange::Kind::Deleted:
                if (column.before.isNull())
                    continue;
                break;
            case TicketChange::Kind::Changed:
                if (!differs(column))
                    continue;
                break;
        }
        changes.push_back({column.name(), column.before, column.after});
    }
    if (changes.empty() && change.kind == TicketChange::Kind::Changed)
        return;
    chain::Entry entry;
    entry.ticket = change.ticket;
    entry.content = recordformat::changeText(changes);
    entry.origin = originOf(change);
    switch (change.kind) {
        case TicketChange::Kind::Created:
            entry.kind = recordformat::kind::Created;
            break;
        case TicketChange::Kind::Deleted:
            entry.kind = recordformat::kind::Deleted;
            break;
        case TicketChange::Kind::Changed:
            entry.kind = recordformat::kind::Changed;
            break;
    }
    if (change.kind != TicketChange::Kind::Deleted) {
        // The state as stored, read back: a column this list did not change may hold what
        // another station saved meanwhile, and the row commits to the ticket as it now is.
        const TicketChange::Column *number = columnOf(change, column::Number);
        chain::TicketState state =
            appender_.storedTicket(number ? number->after.asText() : change.ticket);
        if (state.empty())
            state = stateAfter(change);
        entry.stateHash = chain::stateHashOf(state);
    }
    appender_.append({change.station, change.operatorName, change.time}, entry);
}

void WeighingRecorder::recordStored(const QString &number, const chain::Author &author) {
    if (!appender_.keepsRecord())
        return;
    const chain::TicketState state = appender_.storedTicket(number);
    appender_.append(author, {recordformat::kind::Created, number, chain::createdContent(state),
                              QString(), chain::stateHashOf(state)});
}

void WeighingRecorder::record(const TicketChange &change) {
    appendToRecord(change);
    weighlog::Entry entry;
    entry.ticket = change.ticket;
    entry.operatorName = change.operatorName;
    entry.time = change.time;
    Connection &connection = transaction_.connection();
    if (change.kind == TicketChange::Kind::Deleted) {
        // What the ticket held, so that a deleted weighing can still be read from the log.
        QStringList held;
        for (const QString &name : {column::Plate, column::Gross, column::Tare, column::Net}) {
            const TicketChange::Column *column = columnOf(change, name);
            if (column && !column->before.isNull())
                held << name + u' ' + column->beforeText();
        }
        entry.column = weighlog::DeletedTicket;
        entry.oldValue = held.join(QStringLiteral("，"));
        entry.source = weighlog::Typed;
        weighlog::write(connection, entry);
        return;
    }
    for (const QString &name : {column::Gross, column::Tare}) {
        const TicketChange::Column *column = columnOf(change, name);
        if (!column || column->before == column->after)
            continue;
        const QString key = weightKey(entry.ticket, name);
        const auto noted = entered_.constFind(key);
        const bool entered =
            noted != entered_.cend() && !column->after.isNull() && noted->value == column->after;
        entry.column = name;
        entry.oldValue = column->beforeText();
        entry.newValue = column->afterText();
        entry.source = entered ? noted->origin : weighlog::Typed;
        weighlog::write(connection, entry);
        // Once saved, a reading stands for this weight no more: a later one typed by hand
        // is recorded as typed, even when it happens to equal it.
        recorded_ << key;
        transaction_.addListener(this);
    }
}

void WeighingRecorder::committed() {
    for (const QString &key : std::as_const(recorded_))
        entered_.remove(key);
    recorded_.clear();
}

void WeighingRecorder::rolledBack() {
    // Undone: the next apply writes these weights, and their records, again.
    recorded_.clear();
}

QString WeighingRecorder::pendingOrigin(const QString &ticket, const QString &column,
                                        const Value &value) const {
    const auto noted = entered_.constFind(weightKey(ticket, column));
    return noted != entered_.cend() && !value.isNull() && noted->value == value ? noted->origin
                                                                                : weighlog::Typed;
}
