#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/weight.h"
#include "core/register/columns.h"
#include "core/stats/totalsreader.h"
#include "data/query.h"

class ChangeNotifier;
class Clock;
class Dialogs;
class Database;
class DatabaseError;

// The ticket list of the register window and the work done on it, apart from any widget.
class TicketRegister : private CommitListener {
public:
    TicketRegister(Database &database, Dialogs &dialogs, Clock &clock);
    ~TicketRegister();
    TicketRegister(const TicketRegister &) = delete;
    TicketRegister &operator=(const TicketRegister &) = delete;

    Database &database() const { return database_; }
    Transaction &transaction() const;
    Dialogs &dialogs() const { return dialogs_; }
    Clock &clock() const { return clock_; }

    // The fourteen columns every view of the list selects, in their order.
    static const QString &ticketColumns();

    // A new ticket number: the local date and time as "yyyymmddhhnnsszzz", from this
    // computer's clock corrected by the database server's (read when it connected), so that
    // stations whose clocks disagree still number in the order they add.
    QString newTicketNumber() const;

    // Opens the list with today's tickets.
    void openToday();
    // "按日期查询": asks for a first and a last day and shows their tickets.
    void searchByDates();
    // Shows the tickets of the days `first` to `last`; throws for a first day after the last.
    void openDays(const QDate &first, const QDate &last);
    // "未完成磅单": every ticket of any day that has one weight and lacks the other, newest
    // first.
    void openUnfinished();

    // Called after a plate was entered on a ticket that lacks a weight (a new one, or one weighed
    // once); the window runs `offerUnfinishedTicket` (two-pass weighing) and the vehicle
    // record's rules once the edit is over.
    std::function<void()> plateEntered;
    // When the current ticket has no weight and another ticket of its plate is unfinished,
    // asks whether to go on with that one. Yes drops the new ticket (when it holds nothing but
    // its number and plate) and shows the unfinished ticket; the result is then the column of
    // its missing weight.
    std::optional<QString> offerUnfinishedTicket();
    // The unfinished tickets of a plate: the newest one, with the weight it has and when it was
    // taken, and how many there are.
    struct UnfinishedTicket {
        QString number;   // empty when there is none
        QString weighed;  // 毛重 or 皮重, the weight it has
        Value weight;
        QDateTime time;
        qint64 count = 0;
    };
    // The unfinished tickets of `plate` other than `except`.
    UnfinishedTicket unfinishedTicketOf(const QString &plate, const QString &except) const;
    // Its two statements (?1 the plate, ?2 the ticket left out), for the bench's query plans.
    static QString newestUnfinishedStatement();
    static QString unfinishedCountStatement();
    // The question the operator is asked about them.
    static QString unfinishedQuestion(const QString &plate, const UnfinishedTicket &ticket);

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

    // A weight confirmed in the weighing dialog, assigned to `field` (毛重 or 皮重) of the
    // current ticket under the weight rules; the weighing log records it as from the scale
    // unless it is changed by hand before it is saved.
    void enterScaleWeight(const QString &field, const Weight &weight);
    // The vehicle's stored tare, taken for the current ticket: written to 皮重 under the weight
    // rules with the time it was weighed, and recorded in the weighing log as a stored tare.
    void enterStoredTare(const Value &tare, const QDateTime &weighed);

    // Asked before a weight that passed the format check is taken (the vehicle records ask
    // about the rated load); false refuses it like a weight out of range, without a message.
    std::function<bool(const QString &field)> mayAcceptWeight;

    // The weight change rule, run for every assignment to a field of the current ticket.
    void applyWeightRules(int field);
    // Recomputes the capitals of every loaded ticket; run each time the list opens.
    void recomputeCapitals();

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

    // Replaces the list with the tickets whose `column` contains a text the operator types.
    void search(const QString &column, const QString &prompt, const QString &initial);
    void searchByPlate();
    void searchByCustomer();
    void searchByNumber();

    // Another station saved the tickets `numbers`. A list without unsaved work is read again
    // in place, with the same ticket current; a list with unsaved work says so through
    // `showStatus` and is read again after its save. While `mayRefreshNow` (set by the window)
    // says no, as when a dialog is open or a cell is being typed in, the reading waits.
    void otherStationSaved(const QStringList &numbers);
    std::function<bool()> mayRefreshNow;

    // The ticket list: today's tickets, one copied ticket or a search result.
    Query &tickets() { return tickets_; }
    const Query &tickets() const { return tickets_; }

private:
    QString selectTickets(const QString &where) const;
    // Replaces the list with the rows of `sql`; a read that fails keeps the list as it was and
    // throws the failure in the operator's words.
    void showTickets(const QString &sql, const QHash<QString, Value> &params);
    static QString readFailed(const DatabaseError &error);
    // Replaces the list with the tickets of a key range (票号 >= low and 票号 < high).
    void openKeyRange(const TicketKeyRange &range);
    // Replaces the list with the one ticket `number`.
    void openTicket(const QString &number);
    // Runs `store` with a new ticket number, and again with the next number while the one
    // given is taken already (a bounded number of times); returns the number stored.
    QString storeWithNewNumber(const std::function<void(const QString &)> &store);
    // True when the list holds a ticket numbered `number`, saved or not.
    bool numberInList(const QString &number) const;
    // True when `error` is the refusal of a duplicate key and ticket `number` is stored.
    bool numberTaken(const DatabaseError &error, const QString &number) const;
    // Drops the current weightless ticket when nothing but its number and plate was entered.
    bool dropEmptyTicket();
    // Records an applied change of a weight, or a deleted ticket, in the weighing log, inside
    // the apply that wrote it.
    void logWrittenRow(const Query::WrittenRow &row);
    void committed() override;
    void rolledBack() override;
    // The tickets a save would write: the pending ones and an edit not yet posted.
    int unsavedTicketCount() const;
    // What a save that kept back `stale` says, with the first of them made current.
    QString staleTicketsKept(int saved, const std::vector<Query::StaleRow> &stale);
    void listenToOtherStations();
    // A new session with the server: says so, and reads what was missed while there was none.
    void reconnected();
    // Reads the list again when another station's save asked for it and nothing stands in
    // the way.
    void refreshIfWanted();

    Database &database_;
    Dialogs &dialogs_;
    Clock &clock_;
    Query tickets_;
    Query lookupEntries_;  // the entries of one lookup category
    QString operatorName_;
    // The weights confirmed from the scale into the list since it opened, by ticket and
    // column: a saved weight equal to the one confirmed for its ticket and column came from
    // the scale. A weight's entry goes when a change of that weight has been committed.
    struct EnteredWeight {
        Value value;
        QString source;  // the weighing log's source
    };
    QHash<QString, EnteredWeight> scaleWeights_;
    QStringList loggedWeights_;  // logged in the open transaction, waiting for the commit
    // The current row's weights as the operator last saw them, before the entry the weight
    // rule is judging: a new entry is compared with these.
    struct ShownWeights {
        int row = -1;
        Value gross;
        Value tare;
    };
    std::optional<ShownWeights> shownWeights_;
    // Notes the current row's weights as they stand (outside a weight's own assignment).
    void noteShownWeights();
    // The value of weight `field` before the entry now being judged.
    Value weightBeforeEntry(int field) const;
    // Puts a refused weight back to its stored value; the reset asks no question of its own.
    void resetWeight(int field);
    bool resettingWeight_ = false;
    QString enteringSource_;  // the source of the weight being entered; empty when typed
    // The number being entered into a weight field; none while a weight is typed.
    struct EnteringWeight {
        int field;
        Weight weight;
    };
    std::optional<EnteringWeight> enteringWeight_;
    void enterWeight(const QString &field, const Weight &weight, const QString &source);
    // Other stations' saves: heard on the connection, the list read again when it may be.
    std::unique_ptr<ChangeNotifier> otherStations_;
    QTimer refreshLater_;
    bool refreshWanted_ = false;
};
