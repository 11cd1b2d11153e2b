#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "core/record/chainhead.h"
#include "core/record/recordformat.h"

class Connection;

// The check of a register against its chained record: every row's hash and link in 序号 order,
// each ticket replayed from its rows and held against what is stored, and the history against
// an earlier head. What it finds is what was changed outside the program; the program's own
// work leaves nothing to find.
//
// It reads through a connection of its own in steps of a few thousand rows, each step a short
// read of its own (on a server a repeatable read): a step of tickets reads their stored values
// and all their rows together, so each ticket is seen at one moment, and the program's saves
// meanwhile wait for a step at most. Rows appended during the check are walked at its end.
namespace verifier {

struct Finding {
    enum class Kind {
        NoRecord,          // the register has no record at all
        RowChanged,        // a row's fields no longer give its hash
        RowsRemoved,       // a gap in 序号
        RowsOutOfOrder,    // 前哈希 is not the previous row's hash: inserted or reordered
        UnreadableRow,     // a row's content is not the record's own text
        StateMismatch,     // a row's 状态哈希 is not that of the ticket replayed to it
        TicketDiffers,     // the stored values differ from the last recorded state
        TicketMissing,     // recorded, never deleted, and gone
        TicketUnrecorded,  // stored but never recorded, or recorded as deleted
        HistoryRewritten,  // an earlier head's row has another hash, or is gone
    };
    Kind kind;
    qint64 sequence = 0;  // the row it names; 0 for none
    QString ticket;       // the ticket it names; empty for none
    QString text;         // what was found, in Chinese, naming the row or the ticket
};

struct Options {
    // A head seen earlier (a copy's companion file, a backup, a printed ticket): the history
    // up to it must be the same now. Empty: none.
    ChainHead earlierHead;
    // A head this check verified before: only the rows after it are walked for their hashes
    // and links. Every ticket is still held against its record, since a ticket changed outside
    // the program adds no row. If that head's row is no longer the same, the whole record is
    // checked.
    ChainHead verifiedHead;
    // Told the work done so far of the whole; false stops the check (the report says so).
    std::function<bool(qint64 done, qint64 total)> progress;
};

struct Report {
    std::vector<Finding> findings;
    ChainHead head;      // the newest row the check read
    qint64 rows = 0;     // rows walked
    qint64 tickets = 0;  // tickets checked
    bool incremental = false;
    bool cancelled = false;
    bool clean() const { return findings.empty() && !cancelled; }
    // The findings of one ticket.
    std::vector<Finding> ofTicket(const QString &ticket) const;
};

// Checks the register the connection is open to; the connection is the check's own (not the
// program's, whose transaction it would end). Throws DatabaseError when it cannot be read.
Report verify(Connection &connection, const Options &options = {});
// Opens a connection of its own to a database file or a server's "postgresql://" address.
// Throws Error for a file that does not exist.
Report verify(const QString &databaseName, const Options &options = {});

// The report as a few lines: that nothing was found, or every finding, one a line.
QString reportText(const Report &report);

// Whether the register still holds exactly the ticket of a printed QR code.
struct TicketCheck {
    bool matches = false;
    QStringList differences;  // each in Chinese; none when it matches
};
TicketCheck verifyTicket(Connection &connection, const recordformat::TicketCode &code);
// `codeText` as a scanner types it; a text that is no ticket's code is said as a difference.
TicketCheck verifyTicket(const QString &databaseName, const QString &codeText);

}  // namespace verifier
