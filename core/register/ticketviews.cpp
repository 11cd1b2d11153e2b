#include "core/register/ticketviews.h"

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/register/searchhelpers.h"
#include "core/register/ticketregister.h"
#include "core/register/unfinishedtickets.h"
#include "data/errors.h"

TicketViews::TicketViews(TicketRegister &ticketRegister) : register_(ticketRegister) {}

const QString &TicketViews::ticketColumns() {
    static const QString columns = QStringLiteral(
        "票号,客户,车号,品名,规格,毛重,毛重日期,皮重,皮重日期, 净重,过磅员,监磅员,备注,大写");
    return columns;
}

QString TicketViews::selectTickets(const QString &where) const {
    return QStringLiteral("select %1 from bangdan  where %2").arg(ticketColumns(), where);
}

void TicketViews::openToday() {
    if (!register_.mayCloseList())
        return;
    const QDate today = register_.clock().now().date();
    openKeyRange(ticketKeyRange(today, today));
}

void TicketViews::showTickets(const QString &sql, const QHash<QString, Value> &params) {
    try {
        register_.tickets().openInstead(sql, params);
    } catch (const DatabaseError &error) {
        // The list shows what it showed before, and stays usable.
        throw DatabaseError(readFailed(error), error.kind(), error.engineCode());
    }
}

QString TicketViews::readFailed(const DatabaseError &error) {
    return QStringLiteral("读取磅单失败：") + error.text();
}

void TicketViews::openKeyRange(const TicketKeyRange &range) {
    // The key's range holds exactly the numbers that begin with the days' dates, and unlike a
    // LIKE pattern it is answered from the key's index instead of a scan of every ticket.
    showTickets(selectTickets(QStringLiteral("票号 >= :day and 票号 < :nextday")),
                {{QStringLiteral("day"), Value(range.low)},
                 {QStringLiteral("nextday"), Value(range.high)}});
}

void TicketViews::openDays(const QDate &first, const QDate &last) {
    const TicketKeyRange range = ticketKeyRange(first, last);
    if (!register_.mayCloseList())
        return;
    openKeyRange(range);
}

void TicketViews::searchByDates() {
    const QDate today = register_.clock().now().date();
    Dialogs &dialogs = register_.dialogs();
    const std::optional<DateRange> days =
        dialogs.dateRangeBox(QStringLiteral("按日期查询"), {today, today});
    if (!days)
        return;
    if (days->first > days->last) {
        dialogs.messageBox(QStringLiteral("起始日期不能晚于结束日期。"), QStringLiteral("错误"),
                           MessageStyle::Warning);
        return;
    }
    openDays(days->first, days->last);
}

void TicketViews::openUnfinished() {
    if (!register_.mayCloseList())
        return;
    showTickets(
        selectTickets(UnfinishedTickets::condition()) + QStringLiteral(" order by 票号 desc"), {});
}

void TicketViews::openTicket(const QString &number) {
    showTickets(selectTickets(QStringLiteral("票号= :piaohao")),
                {{QStringLiteral("piaohao"), Value(number)}});
}

void TicketViews::search(const QString &column, const QString &prompt, const QString &initial) {
    const std::optional<QString> text =
        register_.dialogs().inputBox(QStringLiteral("输入"), prompt, initial, false);
    if (!text || !register_.mayCloseList())
        return;
    // The typed text is data: bound as the pattern, never written into the statement. The
    // rows come in the order the tickets were stored, whichever way they are found.
    Connection &connection = register_.database().connection();
    const QString pattern = u'%' + *text + u'%';
    showTickets(selectTickets(searchhelpers::condition(connection, column, pattern)) +
                    searchhelpers::storedOrder(connection),
                {{QStringLiteral("pattern"), Value(pattern)}});
}

void TicketViews::searchByPlate() {
    search(column::Plate, QStringLiteral("查询车号："), QString());
}

void TicketViews::searchByCustomer() {
    search(column::Customer, QStringLiteral("查询客户："), QString());
}

void TicketViews::searchByNumber() {
    search(column::Number, QStringLiteral("查询票号："),
           register_.clock().now().toString(QStringLiteral("yyyyMMdd")));
}
