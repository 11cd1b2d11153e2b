#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "data/query.h"

class Clock;
class Dialogs;
class TDataModule1;

// The ticket list of the register window and the work done on it, apart from any widget.
class TicketRegister {
public:
    TicketRegister(TDataModule1 &dataModule, Dialogs &dialogs, Clock &clock);

    TDataModule1 &dataModule() const { return dataModule_; }
    Transaction &transaction() const;
    Dialogs &dialogs() const { return dialogs_; }
    Clock &clock() const { return clock_; }

    // The six lookup categories, which are also the names of the pick-list columns.
    static const QStringList &lookupCategories();
    // The fourteen columns every view of the list selects, in their order.
    static const QString &ticketColumns();

    // A new ticket number: the local date and time as "yyyymmddhhnnsszzz".
    QString newTicketNumber() const;

    // Opens the list with today's tickets.
    void openToday();
    // The entries of each lookup category, ordered by name, for the grid's pick lists.
    QList<QPair<QString, QStringList>> readLookupLists();
    // "保存磅单": writes the list's changes and commits, reporting an error in a message box.
    void save();

    // The weight change rule, run for every assignment to a field of the current ticket.
    void DataSource1DataChange(int field);
    // Recomputes the capitals of every loaded ticket; run each time the list opens.
    void SQLQuery3AfterOpen();

    // "增加磅单", "复制磅单", "删除磅单".
    void addTicket();
    void copyTicket();
    void deleteTicket();

    // Replaces the list with the tickets whose `column` contains a text the operator types.
    void search(const QString &column, const QString &prompt, const QString &initial);
    void searchByPlate();
    void searchByCustomer();
    void searchByNumber();

    Query SQLQuery3;  // the ticket list
    Query SQLQuery2;  // the entries of one lookup category

private:
    QString selectTickets(const QString &where) const;

    TDataModule1 &dataModule_;
    Dialogs &dialogs_;
    Clock &clock_;
};
