#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "core/record/chain.h"
#include "data/connection.h"
#include "data/field.h"
#include "data/value.h"

// What one apply wrote of one ticket, told to the recorder inside that apply: every column's
// value before and after, who saved it, when and on which station.
struct TicketChange {
    enum class Kind { Created, Changed, Deleted };
    struct Column {
        // The column as the list declares it; it outlives the recorder's `record` call.
        const FieldDef *field = nullptr;
        Value before;  // null for a created ticket
        Value after;   // null for a deleted one
        const QString &name() const { return field->name; }
        // The values as the list shows them: made only when asked for, as most saves record
        // none of them.
        QString beforeText() const { return field->textOf(before); }
        QString afterText() const { return field->textOf(after); }
    };
    Kind kind = Kind::Changed;
    QString ticket;               // 票号
    std::vector<Column> columns;  // every column of the row, changed or not
    QString operatorName;         // who saved it
    QDateTime time;               // when
    QString station;              // where; empty on a database file of this PC
};

// Records the saved changes of the register's tickets. A change is written in the same apply
// as the ticket, so both are committed together or not at all: a row of the chained record for
// every created, changed or deleted ticket, and beside it the weighing log (every changed 毛重
// or 皮重, and every deleted ticket).
class WeighingRecorder : private CommitListener {
public:
    explicit WeighingRecorder(Transaction &transaction);
    ~WeighingRecorder();
    WeighingRecorder(const WeighingRecorder &) = delete;
    WeighingRecorder &operator=(const WeighingRecorder &) = delete;

    // A weight that came from somewhere other than the keyboard (the weighing log's source:
    // the scale or the vehicle's stored tare): a save that writes `value` to `column` of
    // `ticket` records it as from `origin`, as typed otherwise.
    void noteEntered(const QString &ticket, const QString &column, const Value &value,
                     const QString &origin);
    // A list opened afresh: the weights noted for the one before stand for nothing now.
    void forgetEntered();

    // Records `change`, inside the apply that wrote it; throws as the write does.
    void record(const TicketChange &change);
    // Records ticket `number` as created from what is stored now (a copy written by a statement
    // of its own), inside the transaction that wrote it; throws as the write does.
    void recordStored(const QString &number, const chain::Author &author);

private:
    void committed() override;
    // The chained record's row of `change`; nothing for a change of no column.
    void appendToRecord(const TicketChange &change);
    // 来源 of the weights `change` writes, from what was entered.
    QString originOf(const TicketChange &change) const;
    void rolledBack() override;

    Transaction &transaction_;
    chain::Appender appender_;
    // The weights noted since the list opened, by ticket and column. A weight's note goes when
    // a change of that weight has been committed.
    struct Entered {
        Value value;
        QString origin;
    };
    QHash<QString, Entered> entered_;
    QStringList recorded_;  // recorded in the open transaction, waiting for the commit

public:
    // The origin a save would record now for `value` in `column` of `ticket`: the noted one
    // while the weight is still the value entered, the keyboard's (手工) otherwise.
    QString pendingOrigin(const QString &ticket, const QString &column, const Value &value) const;
};
