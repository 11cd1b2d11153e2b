#include "forms/main/ticketregister.h"

#include <QRegularExpression>
#include <cstdlib>

#include "app/clock.h"
#include "app/datamodule.h"
#include "app/dialogs.h"
#include "app/handlers.h"
#include "app/listcommands.h"
#include "data/statement.h"
#include "numerals/daxie.h"

namespace {

// 净重 is the heavier weighing minus the lighter one, whichever column each was entered in; a
// ticket weighed only once has no net weight yet. A stored weight that is no number or out of
// range throws with its column's name.
Value netWeight(const Query &tickets) {
    const QString tare = QStringLiteral("皮重");
    const QString gross = QStringLiteral("毛重");
    if (tickets.value(tare).isNull() || tickets.value(gross).isNull())
        return {};
    return Value::decimalUnits(std::abs(tickets.decimalUnits(tare) - tickets.decimalUnits(gross)));
}

// The capitals of a net weight's text; none for no net weight.
Value capitalsOf(const QString &netText) {
    return netText.isEmpty() ? Value() : Value(daxie(netText));
}

}  // namespace

TicketRegister::TicketRegister(TDataModule1 &dataModule, Dialogs &dialogs, Clock &clock)
    : SQLQuery3(dataModule.SQLTransaction1),
      SQLQuery2(dataModule.SQLTransaction1),
      dataModule_(dataModule),
      dialogs_(dialogs),
      clock_(clock) {
    // Tickets are updated by their key 票号, setting only the columns that changed: a save
    // never writes back what another copy of the program changed in the same ticket.
    SQLQuery2.setSql(QStringLiteral("select 名称 from xinxi where 分类=:fenlei order by 名称 asc"));
    SQLQuery3.afterOpen = [this](Query &) { SQLQuery3AfterOpen(); };
    SQLQuery3.addDataChangeHandler([this](int field) { DataSource1DataChange(field); });
}

Transaction &TicketRegister::transaction() const {
    return dataModule_.SQLTransaction1;
}

const QStringList &TicketRegister::lookupCategories() {
    static const QStringList categories{QStringLiteral("客户"),   QStringLiteral("车号"),
                                        QStringLiteral("品名"),   QStringLiteral("规格"),
                                        QStringLiteral("过磅员"), QStringLiteral("监磅员")};
    return categories;
}

const QString &TicketRegister::ticketColumns() {
    static const QString columns = QStringLiteral(
        "票号,客户,车号,品名,规格,毛重,毛重日期,皮重,皮重日期, 净重,过磅员,监磅员,备注,大写");
    return columns;
}

QString TicketRegister::newTicketNumber() const {
    return clock_.now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

QString TicketRegister::selectTickets(const QString &where) const {
    return QStringLiteral("select %1 from bangdan  where %2").arg(ticketColumns(), where);
}

void TicketRegister::openToday() {
    // The key's range holds exactly the numbers that begin with today's date, and unlike a
    // LIKE pattern it is answered from the key's index instead of a scan of every ticket.
    if (!mayCloseList())
        return;
    const QDate today = clock_.now().date();
    SQLQuery3.close();
    SQLQuery3.setSql(selectTickets(QStringLiteral("票号 >= :day and 票号 < :nextday")));
    SQLQuery3.clearParams();
    SQLQuery3.setParam(QStringLiteral("day"), Value(today.toString(QStringLiteral("yyyyMMdd"))));
    SQLQuery3.setParam(QStringLiteral("nextday"),
                       Value(today.addDays(1).toString(QStringLiteral("yyyyMMdd"))));
    SQLQuery3.open();
}

QList<QPair<QString, QStringList>> TicketRegister::readLookupLists() {
    QList<QPair<QString, QStringList>> lists;
    for (const QString &category : lookupCategories()) {
        SQLQuery2.close();
        SQLQuery2.setParam(QStringLiteral("fenlei"), Value(category));
        SQLQuery2.open();
        QStringList names;
        const int name = SQLQuery2.requireField(QStringLiteral("名称"));
        for (int row = 0; row < SQLQuery2.rowCount(); ++row)
            names << SQLQuery2.valueAt(row, name).asText();
        lists.append({category, names});
    }
    SQLQuery2.close();
    return lists;
}

bool TicketRegister::hasUnsavedWork() const {
    // Posted changes count too, and so does a commit that failed before.
    return SQLQuery3.isModified() || SQLQuery3.hasPendingChanges() ||
           transaction().hasUncommittedChanges();
}

int TicketRegister::unsavedTicketCount() const {
    if (!SQLQuery3.isActive())
        return 0;
    const bool unposted = SQLQuery3.isModified() && (SQLQuery3.state() == Query::State::Insert ||
                                                     SQLQuery3.rowStatus(SQLQuery3.currentRow()) ==
                                                         Query::RowStatus::Unmodified);
    return SQLQuery3.pendingCount() + (unposted ? 1 : 0);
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
    if (SQLQuery3.isActive())
        listcommands::apply(SQLQuery3, dialogs_, Dialogs::ErrorStyle);
    else
        runGuarded(dialogs_, Dialogs::ErrorStyle, [this] { transaction().commitRetaining(); });
    if (hasUnsavedWork()) {
        report(QString());
        return false;
    }
    report(QStringLiteral("已保存 %1 张磅单").arg(tickets));
    return true;
}

bool TicketRegister::mayCloseList() {
    if (!hasUnsavedWork())
        return true;
    switch (dialogs_.messageBox(QStringLiteral("磅单已修改，是否保存？"), QStringLiteral("提示"),
                                Dialogs::QuestionCancelStyle)) {
        case Dialogs::Yes:
            return save();
        case Dialogs::No:
            return true;
        default:
            return false;
    }
}

void TicketRegister::DataSource1DataChange(int field) {
    const QString name = SQLQuery3.field(field).name;
    if (name != QStringLiteral("毛重") && name != QStringLiteral("皮重"))
        return;
    const Value oldValue = SQLQuery3.oldValue(field);
    if (SQLQuery3.value(field) == oldValue)
        return;
    // Up to five digits, then optionally one separator and one to three digits. The separator
    // is any character but a digit (so a minus sign passes where a point would); were it
    // allowed to be a digit, "100000" would read as "1000", "0", "0" and pass.
    static const QRegularExpression check(QStringLiteral("^[0-9]{0,5}([^0-9][0-9]{1,3})?$"));
    if (check.match(SQLQuery3.text(field)).hasMatch()) {
        SQLQuery3.setValue(name + QStringLiteral("日期"), Value::dateTime(clock_.now()));
        SQLQuery3.setValue(QStringLiteral("净重"), netWeight(SQLQuery3));
        SQLQuery3.setValue(
            QStringLiteral("大写"),
            capitalsOf(SQLQuery3.text(SQLQuery3.requireField(QStringLiteral("净重")))));
    } else {
        SQLQuery3.setValue(field, oldValue);
        dialogs_.messageBox(QStringLiteral("你输入的") + name + QStringLiteral("数据超出范围！"),
                            QStringLiteral("错误"), Dialogs::ErrorStyle);
    }
}

void TicketRegister::SQLQuery3AfterOpen() {
    const int net = SQLQuery3.requireField(QStringLiteral("净重"));
    const int capitals = SQLQuery3.requireField(QStringLiteral("大写"));
    while (!SQLQuery3.eof()) {
        // Only capitals that disagree with their net weight are rewritten: a list opened just
        // to look at it holds nothing to save.
        const Value current = capitalsOf(SQLQuery3.text(net));
        if (SQLQuery3.text(capitals) != current.asText()) {
            SQLQuery3.edit();
            SQLQuery3.setValue(capitals, current);
        }
        SQLQuery3.next();
    }
}

void TicketRegister::addTicket() {
    listcommands::appendAndApply(SQLQuery3, dialogs_, Dialogs::WarningStyle, [this] {
        SQLQuery3.setValue(QStringLiteral("票号"), Value(newTicketNumber()));
    });
}

void TicketRegister::copyTicket() {
    if (!SQLQuery3.isActive() || SQLQuery3.isEmpty() || !mayCloseList())
        return;
    const QString source = SQLQuery3.value(QStringLiteral("票号")).asText();
    const QString number = newTicketNumber();
    {
        Statement copy(
            dataModule_.SQLite3Connection1,
            QStringLiteral("INSERT into bangdan(票号,客户,车号,品名,规格,过磅员,监磅员) "
                           "select :piaohao,客户,车号,品名,规格,过磅员,监磅员 from bangdan "
                           "where 票号=:cxpiaohao"));
        copy.bind(1, Value(number));
        copy.bind(2, Value(source));
        copy.execute();
    }
    transaction().commitRetaining();
    SQLQuery3.close();
    SQLQuery3.setSql(selectTickets(QStringLiteral("票号= :piaohao")));
    SQLQuery3.clearParams();
    SQLQuery3.setParam(QStringLiteral("piaohao"), Value(number));
    SQLQuery3.open();
}

void TicketRegister::deleteTicket() {
    listcommands::deleteCurrent(SQLQuery3, dialogs_, QStringLiteral("你确认删除当前磅单信息吗？"));
}

void TicketRegister::search(const QString &column, const QString &prompt, const QString &initial) {
    const std::optional<QString> text =
        dialogs_.inputBox(QStringLiteral("输入"), prompt, initial, false);
    if (!text || !mayCloseList())
        return;
    SQLQuery3.close();
    // The typed text is data: bound as the pattern, never written into the statement.
    SQLQuery3.setSql(selectTickets(column + QStringLiteral(" like :pattern")));
    SQLQuery3.clearParams();
    SQLQuery3.setParam(QStringLiteral("pattern"), Value(u'%' + *text + u'%'));
    SQLQuery3.open();
}

void TicketRegister::searchByPlate() {
    search(QStringLiteral("车号"), QStringLiteral("查询车号："), QString());
}

void TicketRegister::searchByCustomer() {
    search(QStringLiteral("客户"), QStringLiteral("查询客户："), QString());
}

void TicketRegister::searchByNumber() {
    search(QStringLiteral("票号"), QStringLiteral("查询票号："),
           clock_.now().toString(QStringLiteral("yyyyMMdd")));
}
