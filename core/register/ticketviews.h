#pragma once

#include <QDate>
#include <QHash>
#include <QString>

#include "core/stats/totalsreader.h"
#include "data/value.h"

class DatabaseError;
class TicketRegister;

// The views of the register's ticket list: the tickets of days, the unfinished ones, one
// ticket, or those a search finds. Each asks first whether unsaved work is to be saved.
class TicketViews {
public:
    explicit TicketViews(TicketRegister &ticketRegister);
    TicketViews(const TicketViews &) = delete;
    TicketViews &operator=(const TicketViews &) = delete;

    // The fourteen columns every view of the list selects, in their order.
    static const QString &ticketColumns();

    // Opens the list with today's tickets.
    void openToday();
    // "按日期查询": asks for a first and a last day and shows their tickets.
    void searchByDates();
    // Shows the tickets of the days `first` to `last`; throws for a first day after the last.
    void openDays(const QDate &first, const QDate &last);
    // "未完成磅单": every ticket of any day that has one weight and lacks the other, newest
    // first.
    void openUnfinished();
    // Replaces the list with the one ticket `number`, without a question.
    void openTicket(const QString &number);

    // Replaces the list with the tickets whose `column` contains a text the operator types.
    void search(const QString &column, const QString &prompt, const QString &initial);
    void searchByPlate();
    void searchByCustomer();
    void searchByNumber();

    // A failed read of the list in the operator's words.
    static QString readFailed(const DatabaseError &error);

private:
    QString selectTickets(const QString &where) const;
    // Replaces the list with the rows of `sql`; a read that fails keeps the list as it was and
    // throws the failure in the operator's words.
    void showTickets(const QString &sql, const QHash<QString, Value> &params);
    // Replaces the list with the tickets of a key range (票号 >= low and 票号 < high).
    void openKeyRange(const TicketKeyRange &range);

    TicketRegister &register_;
};
