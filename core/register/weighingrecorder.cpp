#include "core/register/weighingrecorder.h"

#include "core/register/columns.h"
#include "core/register/weighlog.h"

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

}  // namespace

WeighingRecorder::WeighingRecorder(Transaction &transaction) : transaction_(transaction) {}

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

void WeighingRecorder::record(const TicketChange &change) {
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
