#include "core/register/ticketregister.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/listcommands.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace {

// What an apply wrote of a ticket, as the recorder is told it.
TicketChange changeOf(const Query &tickets, const Query::WrittenRow &row) {
    TicketChange change;
    switch (row.status()) {
        case Query::RowStatus::Inserted:
            change.kind = TicketChange::Kind::Created;
            break;
        case Query::RowStatus::Deleted:
            change.kind = TicketChange::Kind::Deleted;
            break;
        default:
            change.kind = TicketChange::Kind::Changed;
            break;
    }
    const int number = tickets.requireField(column::Number);
    change.ticket =
        (change.kind == TicketChange::Kind::Created ? row.value(number) : row.oldValue(number))
            .asText();
    change.columns.reserve(std::size_t(tickets.fieldCount()));
    for (int field = 0; field < tickets.fieldCount(); ++field) {
        const Value after = change.kind == TicketChange::Kind::Deleted ? Value() : row.value(field);
        change.columns.push_back({&tickets.field(field), row.oldValue(field), after});
    }
    return change;
}

}  // namespace

TicketRegister::TicketRegister(Database &database, Dialogs &dialogs, Clock &clock)
    : database_(database),
      dialogs_(dialogs),
      clock_(clock),
      tickets_(database.transaction()),
      lookupEntries_(database.transaction()),
      recorder_(database.transaction()),
      origins_(tickets_, recorder_),
      weightRules_(*this, recorder_),
      unfinished_(*this),
      views_(*this),
      stationSync_(*this) {
    // Tickets are updated by their key 票号, setting only the columns that changed: a save
    // never writes back what another copy of the program changed in the same ticket.
    lookupEntries_.setSql(
        QStringLiteral("select 名称 from xinxi where 分类=:fenlei order by 名称 asc"));
    tickets_.afterOpen = [this](Query &) {
        recorder_.forgetEntered();
        stationSync_.listOpened();
        weightRules_.recomputeCapitals();
    };
    tickets_.rowWritten = [this](const Query::WrittenRow &row) {
        TicketChange change = changeOf(tickets_, row);
        change.operatorName = operatorName_;
        change.time = clock_.now();
        change.station = database_.station();
        recorder_.record(change);
        origins_.ticketWritten(change.ticket);
    };
    tickets_.setRowName(QStringLiteral("磅单"));
    // The net weight and its capitals are computed from both weights: a save never stores
    // them over a weight that another program on the same file changed meanwhile.
    tickets_.setRuleInputs({column::Gross, column::Tare});
}

TicketRegister::~TicketRegister() = default;

Transaction &TicketRegister::transaction() const {
    return database_.transaction();
}

namespace {

const QString numberFormat = QStringLiteral("yyyyMMddHHmmsszzz");

// Two stations seldom add in one millisecond; a run of taken numbers this long means
// something other than a coincidence, which the operator is then told.
constexpr int numberAttempts = 20;

// True when `tickets` holds a ticket numbered `number`, saved or not.
bool numberInList(const Query &tickets, const QString &number) {
    if (!tickets.isActive())
        return false;
    const int field = tickets.requireField(column::Number);
    const Value wanted(number);
    for (int row = 0; row < tickets.rowCount(); ++row)
        if (tickets.valueAt(row, field) == wanted)
            return true;
    return false;
}

// True when `error` is the refusal of a duplicate key and ticket `number` is stored.
bool numberTaken(Connection &connection, const DatabaseError &error, const QString &number) {
    if (error.kind() != DatabaseError::Kind::Duplicate)
        return false;
    Statement find(connection, QStringLiteral("select 1 from bangdan where 票号 = ?"));
    find.bind(1, Value(number));
    return find.step();
}

}  // namespace

QString TicketRegister::newTicketNumber() const {
    const Connection &connection = database_.connection();
    const qint64 correction = connection.isConnected() ? connection.engine().clockOffsetMs() : 0;
    return clock_.now(correction).toString(numberFormat);
}

QString TicketRegister::storeWithNewNumber(const std::function<void(const QString &)> &store) {
    QDateTime moment = QDateTime::fromString(newTicketNumber(), numberFormat);
    for (int attempt = 1;; ++attempt) {
        // A number the list holds already, saved or still pending (as when the server was away
        // and two tickets were added in one millisecond), is never given twice.
        while (numberInList(tickets_, moment.toString(numberFormat)))
            moment = moment.addMSecs(1);
        const QString number = moment.toString(numberFormat);
        try {
            store(number);
            return number;
        } catch (const DatabaseError &error) {
            if (attempt == numberAttempts || !numberTaken(database_.connection(), error, number))
                throw;
        }
        moment = moment.addMSecs(1);
    }
}

TotalsRow TicketRegister::listTotals() const {
    TotalsRow total;
    if (!tickets_.isActive())
        return total;
    const int gross = tickets_.requireField(column::Gross);
    const int tare = tickets_.requireField(column::Tare);
    const int net = tickets_.requireField(column::Net);
    // Counted as 统计 counts them, so that the two agree on the same tickets.
    for (int row = 0; row < tickets_.rowCount(); ++row) {
        const bool complete =
            !tickets_.valueAt(row, gross).isNull() && !tickets_.valueAt(row, tare).isNull();
        total.addTicket(complete, complete ? tickets_.valueAt(row, net) : Value());
    }
    return total;
}

QList<QPair<QString, QStringList>> TicketRegister::readLookupLists() {
    QList<QPair<QString, QStringList>> lists;
    for (const QString &category : lookupCategories()) {
        lookupEntries_.close();
        lookupEntries_.setParam(QStringLiteral("fenlei"), Value(category));
        lookupEntries_.open();
        QStringList names;
        const int name = lookupEntries_.requireField(QStringLiteral("名称"));
        for (int row = 0; row < lookupEntries_.rowCount(); ++row)
            names << lookupEntries_.valueAt(row, name).asText();
        lists.append({category, names});
    }
    lookupEntries_.close();
    return lists;
}

bool TicketRegister::hasUnsavedWork() const {
    // Posted changes count too, and so does a commit that failed before.
    return tickets_.isModified() || tickets_.hasPendingChanges() ||
           transaction().hasUncommittedChanges();
}

int TicketRegister::unsavedTicketCount() const {
    if (!tickets_.isActive())
        return 0;
    const bool unposted = tickets_.isModified() && (tickets_.state() == Query::State::Insert ||
                                                    tickets_.rowStatus(tickets_.currentRow()) ==
                                                        Query::RowStatus::Unmodified);
    return tickets_.pendingCount() + (unposted ? 1 : 0);
}

QString TicketRegister::staleTicketsKept(int saved, const std::vector<Query::StaleRow> &stale) {
    QStringList reasons;
    for (const Query::StaleRow &row : stale)
        reasons << row.reason;
    // Ctrl+R refreshes the current ticket alone: the first one kept back is made current.
    if (stale.front().row >= 0)
        tickets_.moveTo(stale.front().row);
    return QStringLiteral("已保存 %1 张磅单；%2，未保存：%3按 Ctrl+R 查看数据库中的磅单")
        .arg(saved)
        .arg(reasons.join(QStringLiteral("；")),
             stale.size() == 1 ? QStringLiteral("选中它") : QStringLiteral("逐张选中"));
}

bool TicketRegister::save() {
    const auto report = [this](const QString &text) {
        if (showStatus)
            showStatus(text);
    };
    if (!hasUnsavedWork()) {
        report(QStringLiteral("没有需要保存的磅单"));
        return true;
    }
    const int tickets = unsavedTicketCount();
    std::vector<Query::StaleRow> stale;
    if (tickets_.isActive())
        runGuarded(dialogs_, MessageStyle::Error,
                   [&] { stale = listcommands::applyAndCommitExceptStale(tickets_); });
    else
        runGuarded(dialogs_, MessageStyle::Error, [this] { transaction().commitRetaining(); });
    if (!stale.empty()) {
        const QString text = staleTicketsKept(tickets - int(stale.size()), stale);
        report(text);
        dialogs_.messageBox(text, QStringLiteral("提示"), MessageStyle::Warning);
        return false;
    }
    if (hasUnsavedWork()) {
        report(QString());
        return false;
    }
    report(QStringLiteral("已保存 %1 张磅单").arg(tickets));
    stationSync_.saved();
    return true;
}

bool TicketRegister::mayCloseList() {
    if (!hasUnsavedWork())
        return true;
    switch (dialogs_.messageBox(QStringLiteral("磅单已修改，是否保存？"), QStringLiteral("提示"),
                                MessageStyle::QuestionCancel)) {
        case Answer::Yes:
            return save();
        case Answer::No:
            return true;
        default:
            return false;
    }
}

void TicketRegister::addTicket() {
    runGuarded(dialogs_, MessageStyle::Warning, [this] {
        tickets_.append();
        storeWithNewNumber([this](const QString &number) {
            // A refused number leaves the new ticket pending: it takes the next one.
            if (!tickets_.isEditing())
                tickets_.edit();
            tickets_.setValue(column::Number, Value(number));
            if (tickets_.value(column::Weigher).isNull())
                fillNewTicket();
            tickets_.applyUpdates();
        });
        transaction().commitRetaining();
    });
}

void TicketRegister::copyTicket() {
    if (!tickets_.isActive() || tickets_.isEmpty() || !mayCloseList())
        return;
    const QString source = tickets_.value(column::Number).asText();
    const QString copied = storeWithNewNumber([this, &source](const QString &number) {
        // A refused number undoes only its own insert.
        Savepoint savepoint(transaction());
        Statement copy(
            database_.connection(),
            QStringLiteral("INSERT into bangdan(票号,客户,车号,品名,规格,过磅员,监磅员) "
                           "select :piaohao,客户,车号,品名,规格,过磅员,监磅员 from bangdan "
                           "where 票号=:cxpiaohao"));
        copy.bind(1, Value(number));
        copy.bind(2, Value(source));
        copy.execute();
        recorder_.recordStored(number, chain::authorOf(database_, clock_, operatorName_));
        savepoint.release();
    });
    transaction().commitRetaining();
    views_.openTicket(copied);
}

void TicketRegister::refreshTicket() {
    if (!tickets_.isActive() || tickets_.isEmpty())
        return;
    const int row = tickets_.currentRow();
    const bool changed =
        tickets_.isModified() || tickets_.rowStatus(row) != Query::RowStatus::Unmodified;
    if (changed) {
        switch (dialogs_.messageBox(
            QStringLiteral("磅单 %1 已修改，是否保存？\n选“否”放弃修改，显示数据库中的磅单。")
                .arg(tickets_.value(column::Number).asText()),
            QStringLiteral("提示"), MessageStyle::QuestionCancel)) {
            case Answer::Yes:
                if (!save())
                    return;
                break;
            case Answer::No:
                break;
            default:
                return;
        }
    }
    runGuarded(dialogs_, MessageStyle::Error,
               [this] { tickets_.refreshRow(tickets_.currentRow()); });
}

void TicketRegister::fillNewTicket() {
    if (operatorName_.isEmpty())
        return;
    Statement listed(database_.connection(),
                     QStringLiteral("select 1 from xinxi where 分类 = ?1 and 名称 = ?2"));
    listed.bind(1, Value(column::Weigher));
    listed.bind(2, Value(operatorName_));
    if (listed.step())
        tickets_.setValue(column::Weigher, Value(operatorName_));
}

void TicketRegister::deleteTicket() {
    listcommands::deleteCurrent(tickets_, dialogs_, QStringLiteral("你确认删除当前磅单信息吗？"));
}
