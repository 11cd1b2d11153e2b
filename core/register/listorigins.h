#pragma once

#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "core/register/weightorigins.h"
#include "data/connection.h"

class Query;
class WeighingRecorder;

// The origins of the weights a ticket list holds, as its grid, its summary and its export
// show them: an unsaved weight's from what the recorder noted of it (typed unless it came from
// the scale or a stored tare), a saved one's from the weighing log. The log is read for a block
// of rows when one of them is first asked for, so a long list costs what is shown of it; what
// was read is kept until a save, a reopening of the list or a refresh of the row.
class ListOrigins : private CommitListener {
public:
    ListOrigins(Query &tickets, const WeighingRecorder &recorder);
    ~ListOrigins();
    ListOrigins(const ListOrigins &) = delete;
    ListOrigins &operator=(const ListOrigins &) = delete;

    // The origin of weight `column` (毛重 or 皮重) of `row` as the list holds it now; throws as
    // a read of the log does.
    WeightOrigin originOf(int row, const QString &column);
    // The same for a view: a read that fails shows no origin, and is tried again next time.
    WeightOrigin shownOrigin(int row, const QString &column) noexcept;

    // A ticket an apply has just written: its saved origins are read again once the commit
    // has made them stand or undone them.
    void ticketWritten(const QString &ticket);

    // How many times the log was read since the list was made.
    int logReads() const { return logReads_; }

private:
    void rowChanged(int row);
    void committed() override;
    void rolledBack() override;
    // The saved origins of `row`'s ticket, with those of the rows around it when not known.
    TicketOrigins savedOf(int row);
    void forgetWritten();

    Query &tickets_;
    const WeighingRecorder &recorder_;
    QHash<QString, TicketOrigins> saved_;  // by ticket; none known is an empty TicketOrigins
    QStringList written_;                  // written in the open transaction
    int logReads_ = 0;
    std::vector<QMetaObject::Connection> connections_;
};
