#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/register/columns.h"
#include "core/register/listorigins.h"
#include "core/register/stationsync.h"
#include "core/register/ticketviews.h"
#include "core/register/unfinishedtickets.h"
#include "core/register/weighingrecorder.h"
#include "core/register/weightrules.h"
#include "core/stats/totalsreader.h"
#include "data/query.h"

class Clock;
class Dialogs;
class Database;

// The ticket list of the register window and the work done on it, apart from any widget.
class TicketRegister {
public:
    TicketRegister(Database &database, Dialogs &dialogs, Clock &clock);
    ~TicketRegister();
    TicketRegister(const TicketRegister &) = delete;
    TicketRegister &operator=(const TicketRegister &) = delete;

    Database &database() const { return database_; }
    Transaction &transaction() const;
    Dialogs &dialogs() const { return dialogs_; }
    Clock &clock() const { return clock_; }

    // A new ticket number: the local date and time as "yyyymmddhhnnsszzz", from this
    // computer's clock corrected by the database server's (read when it connected), so that
    // stations whose clocks disagree still number in the order they add.
    QString newTicketNumber() const;

    // The list's totals as the grid shows it, unsaved edits included: its tickets, those with
    // both weights, and the sum of their net weights.
    TotalsRow listTotals() const;

    // The entries of each lookup category, ordered by name, for the grid's pick lists.
    QList<QPair<QString, QStringList>> readLookupLists();
    // "保存磅单": writes the list's changes and commits, reporting an error in a message box.
    // A ticket another station or program changed meanwhile does not hold back the others:
    // they are saved, it stays pending and current, and a message box names it. True when
    // nothing unsaved is left.
    bool save();
    // True while the list holds changes that the database does not have.
    bool hasUnsavedWork() const;
    // Before the list is replaced or closed: asks whether its changes are to be saved. Yes
    // saves, No drops them; false when the operator cancels or the save fails.
    bool mayCloseList();
    // Where a save reports what it wrote ("已保存 N 张磅单").
    std::function<void(const QString &)> showStatus;

    // The user who logged in: the weighing log names them with every change they save.
    void setOperatorName(const QString &name) { operatorName_ = name; }
    const QString &operatorName() const { return operatorName_; }

    // "增加磅单", "复制磅单", "删除磅单". A number that another station took in the same
    // millisecond is given up for the next one, without a word to the operator.
    void addTicket();
    void copyTicket();
    void deleteTicket();
    // "刷新此磅单": reads the current ticket again as the database holds it; a ticket deleted
    // meanwhile leaves the list. An unsaved change of the ticket is asked about first: saved,
    // dropped, or the command cancelled.
    void refreshTicket();
    // Fills in a new ticket, numbered already, as the operator starts it: the weigher is the
    // user who logged in, when that name is in the weighers' list.
    void fillNewTicket();

    // The ticket list: today's tickets, one copied ticket or a search result.
    Query &tickets() { return tickets_; }
    const Query &tickets() const { return tickets_; }

    // The parts that work on the list: its views and searches, the two-pass lookup, the
    // weight rules, and the other stations' saves.
    TicketViews &views() { return views_; }
    UnfinishedTickets &unfinished() { return unfinished_; }
    WeightRules &weightRules() { return weightRules_; }
    StationSync &stationSync() { return stationSync_; }
    // Where each weight of the list came from, unsaved ones included.
    ListOrigins &origins() { return origins_; }

private:
    // Runs `store` with a new ticket number, and again with the next number while the one
    // given is taken already (a bounded number of times); returns the number stored.
    QString storeWithNewNumber(const std::function<void(const QString &)> &store);
    // The tickets a save would write: the pending ones and an edit not yet posted.
    int unsavedTicketCount() const;
    // What a save that kept back `stale` says, with the first of them made current.
    QString staleTicketsKept(int saved, const std::vector<Query::StaleRow> &stale);

    Database &database_;
    Dialogs &dialogs_;
    Clock &clock_;
    Query tickets_;
    Query lookupEntries_;  // the entries of one lookup category
    QString operatorName_;
    // Made after the list, which they work on, and gone before it.
    WeighingRecorder recorder_;
    ListOrigins origins_;
    WeightRules weightRules_;
    UnfinishedTickets unfinished_;
    TicketViews views_;
    StationSync stationSync_;
};
