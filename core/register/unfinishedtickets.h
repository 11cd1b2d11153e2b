#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "data/value.h"

class TicketRegister;

// Two-pass weighing: a truck weighed in once and now weighed out, found by its plate among the
// tickets that have one weight and lack the other.
class UnfinishedTickets {
public:
    explicit UnfinishedTickets(TicketRegister &ticketRegister);
    UnfinishedTickets(const UnfinishedTickets &) = delete;
    UnfinishedTickets &operator=(const UnfinishedTickets &) = delete;

    // The condition on bangdan of a ticket with one of its two weights: the truck was weighed
    // in and is not weighed out yet.
    static const QString &condition();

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

private:
    // Drops the current weightless ticket when nothing but its number and plate was entered.
    bool dropEmptyTicket();

    TicketRegister &register_;
};
