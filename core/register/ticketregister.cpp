#include "core/register/ticketregister.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include "common/error.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/listcommands.h"
#include "core/register/netweight.h"
#include "core/register/searchhelpers.h"
#include "core/register/stationnotices.h"
#include "core/register/weighlog.h"
#include "data/changenotifier.h"
#include "data/displayformat.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace {

// 净重 is the heavier weighing minus the lighter one, whichever column each was entered in; a
// ticket weighed only once has no net weight yet. A stored weight that is no number or out of
// range throws with its column's name.
Value netWeight(const Query &tickets) {
    const QString tare = column::Tare;
    const QString gross = column::Gross;
    if (tickets.value(tare).isNull() || tickets.value(gross).isNull())
        return {};
    return Value::decimalUnits(
        netWeightUnits(tickets.decimalUnits(gross), tickets.decimalUnits(tare)));
}

// The weight rule for a number, as for the same weight typed: up to five digits before the point
// and three after it. A negative whole number of up to three digits passes, as its typed form
// does (the minus reads as the separator); a weight finer than a thousandth never does.
bool weightFits(const Weight &weight) {
    if (weight.finer)
        return false;
    if (weight.thousandths >= 0)
        return weight.thousandths < 100000 * Weight::perUnit;
    return weight.thousandths % Weight::perUnit == 0 &&
           weight.thousandths > -1000 * Weight::perUnit;
}

// The key of a weight in TicketRegister::scaleWeights_.
QString scaleKey(const QString &ticket, const QString &column) {
    return ticket + u'\x1f' + column;
}

}  // namespace

TicketRegister::TicketRegister(Database &database, Dialogs &dialogs, Clock &clock)
    : database_(database),
      dialogs_(dialogs),
      clock_(clock),
      tickets_(database.transaction()),
      lookupEntries_(database.transaction()) {
    // Tickets are updated by their key 票号, setting only the columns that changed: a save
    // never writes back what another copy of the program changed in the same ticket.
    lookupEntries_.setSql(
        QStringLiteral("select 名称 from xinxi where 分类=:fenlei order by 名称 asc"));
    // Listening begins before the first list is read: a save another station commits between
    // that read and the listening would be in neither.
    if (database.connection().isConnected())
        listenToOtherStations();
    tickets_.afterOpen = [this](Query &) {
        scaleWeights_.clear();
        refreshWanted_ = false;  // what it shows is fresh
        // A register made before its connection was open listens from its first list on.
        if (!otherStations_)
            listenToOtherStations();
        recomputeCapitals();
    };
    tickets_.addDataChangeHandler([this](int field) { applyWeightRules(field); });
    // What the operator sees between entries: a move, an opening, a post or a cancel.
    QObject::connect(&tickets_, &Query::currentRowChanged, &tickets_,
                     [this] { noteShownWeights(); });
    QObject::connect(&tickets_, &Query::resetDone, &tickets_, [this] { noteShownWeights(); });
    QObject::connect(&tickets_, &Query::rowChanged, &tickets_, [this](int row) {
        // Inside an edit the assignment is reported before the rule has judged it.
        if (!tickets_.isEditing() && row == tickets_.currentRow())
            noteShownWeights();
    });
    tickets_.addDataChangeHandler([this](int field) {
        // On a ticket still waiting for a weight: a new one, or one weighed once.
        if (plateEntered && tickets_.field(field).name == column::Plate &&
            tickets_.value(field) != tickets_.oldValue(field) &&
            (tickets_.value(column::Gross).isNull() || tickets_.value(column::Tare).isNull()))
            plateEntered();
    });
    tickets_.rowWritten = [this](const Query::WrittenRow &row) { logWrittenRow(row); };

    // A dialog open now is closed in a moment: asked again until the list may be read.
    refreshLater_.setSingleShot(true);
    refreshLater_.setInterval(300);
    QObject::connect(&refreshLater_, &QTimer::timeout, &refreshLater_, [this] {
        runGuarded(dialogs_, MessageStyle::Error, [this] { refreshIfWanted(); });
    });
    tickets_.setRowName(QStringLiteral("磅单"));
    // The net weight and its capitals are computed from both weights: a save never stores
    // them over a weight that another program on the same file changed meanwhile.
    tickets_.setRuleInputs({column::Gross, column::Tare});
}

TicketRegister::~TicketRegister() {
    transaction().removeListener(this);
}

Transaction &TicketRegister::transaction() const {
    return database_.transaction();
}

const QString &TicketRegister::ticketColumns() {
    static const QString columns = QStringLiteral(
        "票号,客户,车号,品名,规格,毛重,毛重日期,皮重,皮重日期, 净重,过磅员,监磅员,备注,大写");
    return columns;
}

namespace {

const QString numberFormat = QStringLiteral("yyyyMMddHHmmsszzz");

// Two stations seldom add in one millisecond; a run of taken numbers this long means
// something other than a coincidence, which the operator is then told.
constexpr int numberAttempts = 20;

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
        while (numberInList(moment.toString(numberFormat)))
            moment = moment.addMSecs(1);
        const QString number = moment.toString(numberFormat);
        try {
            store(number);
            return number;
        } catch (const DatabaseError &error) {
            if (attempt == numberAttempts || !numberTaken(error, number))
                throw;
        }
        moment = moment.addMSecs(1);
    }
}

bool TicketRegister::numberInList(const QString &number) const {
    if (!tickets_.isActive())
        return false;
    const int field = tickets_.requireField(column::Number);
    const Value wanted(number);
    for (int row = 0; row < tickets_.rowCount(); ++row)
        if (tickets_.valueAt(row, field) == wanted)
            return true;
    return false;
}

bool TicketRegister::numberTaken(const DatabaseError &error, const QString &number) const {
    if (error.kind() != DatabaseError::Kind::Duplicate)
        return false;
    Statement find(database_.connection(), QStringLiteral("select 1 from bangdan where 票号 = ?"));
    find.bind(1, Value(number));
    return find.step();
}

QString TicketRegister::selectTickets(const QString &where) const {
    return QStringLiteral("select %1 from bangdan  where %2").arg(ticketColumns(), where);
}

void TicketRegister::openToday() {
    if (!mayCloseList())
        return;
    const QDate today = clock_.now().date();
    openKeyRange(ticketKeyRange(today, today));
}

void TicketRegister::showTickets(const QString &sql, const QHash<QString, Value> &params) {
    try {
        tickets_.openInstead(sql, params);
    } catch (const DatabaseError &error) {
        // The list shows what it showed before, and stays usable.
        throw DatabaseError(readFailed(error), error.kind(), error.engineCode());
    }
}

QString TicketRegister::readFailed(const DatabaseError &error) {
    return QStringLiteral("读取磅单失败：") + error.text();
}

void TicketRegister::openKeyRange(const TicketKeyRange &range) {
    // The key's range holds exactly the numbers that begin with the days' dates, and unlike a
    // LIKE pattern it is answered from the key's index instead of a scan of every ticket.
    showTickets(selectTickets(QStringLiteral("票号 >= :day and 票号 < :nextday")),
                {{QStringLiteral("day"), Value(range.low)},
                 {QStringLiteral("nextday"), Value(range.high)}});
}

void TicketRegister::openDays(const QDate &first, const QDate &last) {
    const TicketKeyRange range = ticketKeyRange(first, last);
    if (!mayCloseList())
        return;
    openKeyRange(range);
}

void TicketRegister::searchByDates() {
    const QDate today = clock_.now().date();
    const std::optional<DateRange> days =
        dialogs_.dateRangeBox(QStringLiteral("按日期查询"), {today, today});
    if (!days)
        return;
    if (days->first > days->last) {
        dialogs_.messageBox(QStringLiteral("起始日期不能晚于结束日期。"), QStringLiteral("错误"),
                            MessageStyle::Warning);
        return;
    }
    openDays(days->first, days->last);
}

namespace {
// A ticket with one of its two weights: the truck was weighed in and is not weighed out yet.
const QString unfinishedCondition = QStringLiteral("(毛重 is null) <> (皮重 is null)");
}  // namespace

void TicketRegister::openUnfinished() {
    if (!mayCloseList())
        return;
    showTickets(selectTickets(unfinishedCondition) + QStringLiteral(" order by 票号 desc"), {});
}

void TicketRegister::openTicket(const QString &number) {
    showTickets(selectTickets(QStringLiteral("票号= :piaohao")),
                {{QStringLiteral("piaohao"), Value(number)}});
}

namespace {
QString unfinishedOfPlate(const QString &selected) {
    return QStringLiteral("select ") + selected +
           QStringLiteral(" from bangdan where 车号 = ?1 and 票号 <> ?2 and ") +
           unfinishedCondition;
}
}  // namespace

QString TicketRegister::newestUnfinishedStatement() {
    return unfinishedOfPlate(QStringLiteral("票号, 毛重, 毛重日期, 皮重, 皮重日期")) +
           QStringLiteral(" order by 票号 desc limit 1");
}

QString TicketRegister::unfinishedCountStatement() {
    return unfinishedOfPlate(QStringLiteral("count(*)"));
}

TicketRegister::UnfinishedTicket TicketRegister::unfinishedTicketOf(const QString &plate,
                                                                    const QString &except) const {
    UnfinishedTicket found;
    Statement newest(database_.connection(), newestUnfinishedStatement());
    newest.bind(1, Value(plate));
    newest.bind(2, Value(except));
    if (!newest.step())
        return found;
    found.number = newest.value(0, FieldKind::Text).asText();
    const bool hasGross = !newest.isNull(1);
    found.weighed = hasGross ? column::Gross : column::Tare;
    found.weight = newest.value(hasGross ? 1 : 3, FieldKind::Decimal);
    found.time = newest.value(hasGross ? 2 : 4, FieldKind::DateTime).asDateTime();
    newest.reset();
    Statement count(database_.connection(), unfinishedCountStatement());
    count.bind(1, Value(plate));
    count.bind(2, Value(except));
    found.count = count.step() ? count.value(0, FieldKind::Integer).asInteger() : 1;
    return found;
}

QString TicketRegister::unfinishedQuestion(const QString &plate, const UnfinishedTicket &ticket) {
    QString weighed = ticket.weighed;
    if (ticket.weight.isNumber())
        weighed += u' ' + formatHashDecimals(ticket.weight.asReal()) + QStringLiteral(" 吨");
    if (ticket.time.isValid())
        weighed += QStringLiteral("，") + ticket.time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (ticket.count > 1)
        return QStringLiteral(
                   "车号 %1 有 %2 张未完成的磅单，最新一张是 票号 %3（%4），是否继续该磅单？")
            .arg(plate)
            .arg(ticket.count)
            .arg(ticket.number, weighed);
    return QStringLiteral("车号 %1 有未完成的磅单 票号 %2（%3），是否继续该磅单？")
        .arg(plate, ticket.number, weighed);
}

std::optional<QString> TicketRegister::offerUnfinishedTicket() {
    if (!tickets_.isActive() || tickets_.isEmpty() || !tickets_.value(column::Gross).isNull() ||
        !tickets_.value(column::Tare).isNull())
        return std::nullopt;
    const QString plate = tickets_.value(column::Plate).asText();
    if (plate.isEmpty())
        return std::nullopt;
    const UnfinishedTicket other =
        unfinishedTicketOf(plate, tickets_.value(column::Number).asText());
    if (other.number.isEmpty())
        return std::nullopt;
    if (dialogs_.messageBox(unfinishedQuestion(plate, other), QStringLiteral("提示"),
                            MessageStyle::Question) != Answer::Yes)
        return std::nullopt;
    if (!dropEmptyTicket() || !mayCloseList())
        return std::nullopt;
    openTicket(other.number);
    if (tickets_.isEmpty())
        return std::nullopt;
    return tickets_.value(column::Gross).isNull() ? column::Gross : column::Tare;
}

bool TicketRegister::dropEmptyTicket() {
    for (int field = 0; field < tickets_.fieldCount(); ++field) {
        const QString &name = tickets_.field(field).name;
        if (name != column::Number && name != column::Plate && !tickets_.value(field).isNull())
            return true;  // the operator entered more than the plate: the ticket stays
    }
    // An unsaved new row just goes; a stored one is deleted and the deletion committed.
    const bool stored = tickets_.state() != Query::State::Insert;
    if (!stored) {
        tickets_.cancel();
        return true;
    }
    return runGuarded(dialogs_, MessageStyle::Error, [this] {
        tickets_.deleteRow();
        tickets_.applyUpdates();
        transaction().commitRetaining();
    });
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
    // Another station saved meanwhile: read once this command is over.
    if (refreshWanted_)
        QTimer::singleShot(0, &refreshLater_, [this] {
            runGuarded(dialogs_, MessageStyle::Error, [this] { refreshIfWanted(); });
        });
    return true;
}

void TicketRegister::listenToOtherStations() {
    otherStations_ =
        std::make_unique<ChangeNotifier>(database_.connection(), stationnotices::channel());
    ChangeNotifier *notifier = otherStations_.get();
    QObject::connect(
        notifier, &ChangeNotifier::changed, notifier, [this](const QStringList &numbers) {
            runGuarded(dialogs_, MessageStyle::Error, [&] { otherStationSaved(numbers); });
        });
    QObject::connect(notifier, &ChangeNotifier::connectionLost, notifier, [this] {
        if (showStatus)
            showStatus(QStringLiteral("与服务器的连接已断开，正在重新连接…"));
    });
    QObject::connect(notifier, &ChangeNotifier::refused, notifier, [this](const QString &why) {
        if (showStatus)
            showStatus(QStringLiteral("与服务器的连接已断开，正在重新连接…%1").arg(why));
    });
    QObject::connect(notifier, &ChangeNotifier::reconnected, notifier, [this] {
        runGuarded(dialogs_, MessageStyle::Error, [this] { reconnected(); });
    });
}

void TicketRegister::reconnected() {
    const Connection &connection = database_.connection();
    const QString problem =
        connection.isConnected() ? connection.engine().sessionProblem() : QString();
    if (showStatus)
        showStatus(problem.isEmpty() ? QStringLiteral("已重新连接") : problem);
    // Whatever other stations saved while this one was away was never told: read it now,
    // or after the save of the work this list holds.
    if (tickets_.isActive()) {
        refreshWanted_ = true;
        refreshIfWanted();
    }
}

void TicketRegister::otherStationSaved(const QStringList &numbers) {
    Q_UNUSED(numbers);  // a new ticket may belong to the list too: the whole list is read
    if (!tickets_.isActive())
        return;
    refreshWanted_ = true;
    if (hasUnsavedWork()) {
        if (showStatus)
            showStatus(QStringLiteral("其他磅站已保存磅单，本站保存后刷新"));
        return;
    }
    refreshIfWanted();
}

void TicketRegister::refreshIfWanted() {
    if (!refreshWanted_ || !tickets_.isActive() || hasUnsavedWork())
        return;  // a save brings it back
    if (tickets_.isEditing() || (mayRefreshNow && !mayRefreshNow())) {
        refreshLater_.start();
        return;
    }
    const QString current =
        tickets_.isEmpty() ? QString() : tickets_.value(column::Number).asText();
    // The same statement and parameters: the same view, as the server now has it. A read
    // that fails (the server away) keeps the rows shown and is said where a save's result is;
    // the next notice or reconnect reads again.
    try {
        tickets_.reopen();
    } catch (const DatabaseError &error) {
        if (showStatus)
            showStatus(readFailed(error));
        return;
    }
    const int number = tickets_.requireField(column::Number);
    for (int row = 0; row < tickets_.rowCount() && !current.isEmpty(); ++row) {
        if (tickets_.valueAt(row, number).asText() == current) {
            tickets_.moveTo(row);
            break;
        }
    }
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

void TicketRegister::applyWeightRules(int field) {
    const QString name = tickets_.field(field).name;
    if (name != column::Gross && name != column::Tare)
        return;
    // Judged against what the row showed before this entry, not against the stored value:
    // typing 40 and then the stored 30 again must bring the net weight back too.
    const Value before = weightBeforeEntry(field);
    if (tickets_.value(field) == before)
        return;
    const auto noted = qScopeGuard([this] { noteShownWeights(); });
    // Up to five digits, then optionally one separator and one to three digits. The separator
    // is any character but a digit (so a minus sign passes where a point would); were it
    // allowed to be a digit, "100000" would read as "1000", "0", "0" and pass.
    static const QRegularExpression check(QStringLiteral("^[0-9]{0,5}([^0-9][0-9]{1,3})?$"));
    // A number from the scale or a stored tare is judged as a number; the reset of a refused
    // one puts back a stored value, judged by its text like any other.
    const bool entered = enteringWeight_ && enteringWeight_->field == field && !resettingWeight_;
    if (entered ? weightFits(enteringWeight_->weight)
                : check.match(tickets_.text(field)).hasMatch()) {
        if (!resettingWeight_ && mayAcceptWeight && !mayAcceptWeight(name)) {
            resetWeight(field);
            return;
        }
        if (!enteringSource_.isEmpty())
            scaleWeights_.insert(scaleKey(tickets_.value(column::Number).asText(), name),
                                 {tickets_.value(field), enteringSource_});
        tickets_.setValue(name + QStringLiteral("日期"), Value::dateTime(clock_.now()));
        const Value net = netWeight(tickets_);
        tickets_.setValue(column::Net, net);
        tickets_.setValue(column::Capitals, capitalsOf(net));
    } else {
        resetWeight(field);
        dialogs_.messageBox(QStringLiteral("你输入的") + name + QStringLiteral("数据超出范围！"),
                            QStringLiteral("错误"), MessageStyle::Error);
    }
}

void TicketRegister::resetWeight(int field) {
    // Back to the stored weight. When an accepted entry came before, the reset is itself a new
    // weight and passes through the rule again, so the time stamp, the net weight and the
    // capitals follow it instead of keeping what the refused entry's predecessor made them.
    resettingWeight_ = true;
    const auto done = qScopeGuard([this] { resettingWeight_ = false; });
    tickets_.setValue(field, tickets_.oldValue(field));
}

void TicketRegister::noteShownWeights() {
    const int row = tickets_.currentRow();
    const int gross = tickets_.fieldIndex(column::Gross);
    const int tare = tickets_.fieldIndex(column::Tare);
    if (!tickets_.isActive() || row < 0 || row >= tickets_.rowCount() || gross < 0 || tare < 0) {
        shownWeights_.reset();
        return;
    }
    shownWeights_ = ShownWeights{row, tickets_.value(gross), tickets_.value(tare)};
}

Value TicketRegister::weightBeforeEntry(int field) const {
    if (!shownWeights_ || shownWeights_->row != tickets_.currentRow())
        return tickets_.oldValue(field);
    return tickets_.field(field).name == column::Gross ? shownWeights_->gross : shownWeights_->tare;
}

void TicketRegister::enterScaleWeight(const QString &field, const Weight &weight) {
    enterWeight(field, weight, weighlog::FromScale);
}

void TicketRegister::enterStoredTare(const Value &tare, const QDateTime &weighed) {
    // The register's three decimals: a stored tare finer than that is taken at the nearest.
    Weight weight = Weight::fromDigits(tare.asDecimalUnits(), 4);
    weight.finer = false;
    enterWeight(column::Tare, weight, weighlog::StoredTare);
    // The ticket's tare time is when the tare was weighed, not now.
    if (!tickets_.value(column::Tare).isNull())
        tickets_.setValue(column::TareTime, Value::dateTime(weighed));
}

void TicketRegister::enterWeight(const QString &field, const Weight &weight,
                                 const QString &source) {
    // A stored tare is taken while a gross is entered.
    const QString outer = enteringSource_;
    const std::optional<EnteringWeight> outerWeight = enteringWeight_;
    const int index = tickets_.requireField(field);
    enteringSource_ = source;
    enteringWeight_ = EnteringWeight{index, weight};
    const auto done = qScopeGuard([this, outer, outerWeight] {
        enteringSource_ = outer;
        enteringWeight_ = outerWeight;
    });
    tickets_.setValue(index, Value::decimalUnits(weight.decimalUnits()));
}

void TicketRegister::logWrittenRow(const Query::WrittenRow &row) {
    const int number = tickets_.requireField(column::Number);
    const bool inserted = row.status() == Query::RowStatus::Inserted;
    weighlog::Entry entry;
    entry.ticket = (inserted ? row.value(number) : row.oldValue(number)).asText();
    entry.operatorName = operatorName_;
    entry.time = clock_.now();
    const auto text = [&](int field, const Value &value) {
        return tickets_.field(field).textOf(value);
    };
    if (row.status() == Query::RowStatus::Deleted) {
        // What the ticket held, so that a deleted weighing can still be read from the log.
        QStringList held;
        for (const QString &name : {column::Plate, column::Gross, column::Tare, column::Net}) {
            const int field = tickets_.fieldIndex(name);
            if (field >= 0 && !row.oldValue(field).isNull())
                held << name + u' ' + text(field, row.oldValue(field));
        }
        entry.column = weighlog::DeletedTicket;
        entry.oldValue = held.join(QStringLiteral("，"));
        entry.source = weighlog::Typed;
        weighlog::write(database_.connection(), entry);
        return;
    }
    for (const QString &name : {column::Gross, column::Tare}) {
        const int field = tickets_.fieldIndex(name);
        if (field < 0)
            continue;
        const Value before = row.oldValue(field);
        const Value after = row.value(field);
        if (before == after)
            continue;
        const QString key = scaleKey(entry.ticket, name);
        const auto scale = scaleWeights_.constFind(key);
        const bool entered =
            scale != scaleWeights_.cend() && !after.isNull() && scale->value == after;
        entry.column = name;
        entry.oldValue = text(field, before);
        entry.newValue = text(field, after);
        entry.source = entered ? scale->source : weighlog::Typed;
        weighlog::write(database_.connection(), entry);
        // Once saved, a reading stands for this weight no more: a later one typed by hand
        // is recorded as typed, even when it happens to equal it.
        loggedWeights_ << key;
        transaction().addListener(this);
    }
}

void TicketRegister::committed() {
    for (const QString &key : std::as_const(loggedWeights_))
        scaleWeights_.remove(key);
    loggedWeights_.clear();
}

void TicketRegister::rolledBack() {
    // Undone: the next apply writes these weights, and their records, again.
    loggedWeights_.clear();
}

void TicketRegister::recomputeCapitals() {
    const int net = tickets_.requireField(column::Net);
    const int capitals = tickets_.requireField(column::Capitals);
    QStringList keptAsStored;
    while (!tickets_.eof()) {
        // Only capitals that disagree with their net weight are rewritten: a list opened just
        // to look at it holds nothing to save.
        try {
            const Value current = capitalsOf(tickets_.text(net));
            if (tickets_.text(capitals) != current.asText()) {
                tickets_.edit();
                tickets_.setValue(capitals, current);
            }
        } catch (const ConversionError &) {
            // A stored net weight no capitals can be written for (beyond the numbers the
            // program computes with): its capitals stay as stored, and the list still opens.
            keptAsStored << tickets_.value(column::Number).asText();
        }
        tickets_.next();
    }
    if (!keptAsStored.isEmpty() && showStatus)
        showStatus(QStringLiteral("磅单 %1 的净重超出可计算的范围，大写保持原样")
                       .arg(keptAsStored.join(QStringLiteral("、"))));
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
        savepoint.release();
    });
    transaction().commitRetaining();
    openTicket(copied);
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

void TicketRegister::search(const QString &column, const QString &prompt, const QString &initial) {
    const std::optional<QString> text =
        dialogs_.inputBox(QStringLiteral("输入"), prompt, initial, false);
    if (!text || !mayCloseList())
        return;
    // The typed text is data: bound as the pattern, never written into the statement. The
    // rows come in the order the tickets were stored, whichever way they are found.
    const QString pattern = u'%' + *text + u'%';
    showTickets(selectTickets(searchhelpers::condition(database_.connection(), column, pattern)) +
                    searchhelpers::storedOrder(database_.connection()),
                {{QStringLiteral("pattern"), Value(pattern)}});
}

void TicketRegister::searchByPlate() {
    search(column::Plate, QStringLiteral("查询车号："), QString());
}

void TicketRegister::searchByCustomer() {
    search(column::Customer, QStringLiteral("查询客户："), QString());
}

void TicketRegister::searchByNumber() {
    search(column::Number, QStringLiteral("查询票号："),
           clock_.now().toString(QStringLiteral("yyyyMMdd")));
}
