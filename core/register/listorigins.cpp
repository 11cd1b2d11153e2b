#include "core/register/listorigins.h"

#include <algorithm>

#include "common/error.h"
#include "core/register/columns.h"
#include "core/register/weighingrecorder.h"
#include "data/query.h"

namespace {

// The rows read with one that is asked for: a screen of the grid above it and a few below,
// so that scrolling either way and an export from the top read the log in long steps.
constexpr int rowsBefore = 100;
constexpr int rowsAfter = 400;

}  // namespace

ListOrigins::ListOrigins(Query &tickets, const WeighingRecorder &recorder)
    : tickets_(tickets), recorder_(recorder) {
    // Another station's save and a search come in by reopening the list.
    connections_.push_back(
        QObject::connect(&tickets_, &Query::resetDone, &tickets_, [this] { saved_.clear(); }));
    connections_.push_back(QObject::connect(&tickets_, &Query::rowChanged, &tickets_,
                                            [this](int row) { rowChanged(row); }));
}

void ListOrigins::rowChanged(int row) {
    // A row read back from the database ("刷新此磅单") may bring weights saved elsewhere; an
    // edit leaves its row changed or editing, and its saved origins as they were.
    const bool editing = tickets_.isEditing() && row == tickets_.currentRow();
    const int number = tickets_.fieldIndex(column::Number);
    if (!editing && number >= 0 && row >= 0 && row < tickets_.rowCount() &&
        tickets_.rowStatus(row) == Query::RowStatus::Unmodified)
        saved_.remove(tickets_.valueAt(row, number).asText());
}

ListOrigins::~ListOrigins() {
    for (const QMetaObject::Connection &connection : connections_)
        QObject::disconnect(connection);
    tickets_.transaction().removeListener(this);
}

WeightOrigin ListOrigins::originOf(int row, const QString &column) {
    const int field = tickets_.requireField(column);
    const Value value = tickets_.valueAt(row, field);
    if (value.isNull())
        return WeightOrigin::None;
    if (value != tickets_.oldValueAt(row, field)) {
        const QString ticket =
            tickets_.valueAt(row, tickets_.requireField(column::Number)).asText();
        return weightorigins::fromSource(recorder_.pendingOrigin(ticket, column, value));
    }
    const TicketOrigins saved = savedOf(row);
    return column == column::Gross ? saved.gross : saved.tare;
}

WeightOrigin ListOrigins::shownOrigin(int row, const QString &column) noexcept {
    try {
        if (tickets_.isActive() && row >= 0 && row < tickets_.rowCount())
            return originOf(row, column);
    } catch (const Error &) {
        // Nothing is kept of a failed read: the next time the row is shown reads it again.
    }
    return WeightOrigin::None;
}

TicketOrigins ListOrigins::savedOf(int row) {
    const int number = tickets_.requireField(column::Number);
    const QString ticket = tickets_.valueAt(row, number).asText();
    if (const auto known = saved_.constFind(ticket); known != saved_.cend())
        return *known;
    QStringList wanted;
    const int last = std::min(tickets_.rowCount(), row + rowsAfter);
    for (int other = std::max(0, row - rowsBefore); other < last; ++other) {
        const QString name = tickets_.valueAt(other, number).asText();
        if (!name.isEmpty() && !saved_.contains(name))
            wanted << name;
    }
    ++logReads_;
    const QHash<QString, TicketOrigins> read =
        weightorigins::ofTickets(tickets_.transaction(), wanted);
    for (const QString &name : std::as_const(wanted))
        saved_.insert(name, read.value(name));
    return saved_.value(ticket);
}

void ListOrigins::ticketWritten(const QString &ticket) {
    saved_.remove(ticket);
    written_ << ticket;
    tickets_.transaction().addListener(this);
}

void ListOrigins::forgetWritten() {
    // What was read in between saw the uncommitted records, which now stand or are undone.
    for (const QString &ticket : std::as_const(written_))
        saved_.remove(ticket);
    written_.clear();
}

void ListOrigins::committed() {
    forgetWritten();
}

void ListOrigins::rolledBack() {
    forgetWritten();
}
