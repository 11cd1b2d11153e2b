#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/export/tableexport.h"

class Query;

// How "导出Excel" writes a ticket column: the weights as weights, the weighing times as date-times,
// every other column as text.
ColumnKind ticketColumnKind(const QString &field);

// The ticket list as "导出Excel" writes it: every field of the list under its own name, the rows
// as the grid shows them, unsaved edits included.
class TicketListExport : public RowSource {
public:
    explicit TicketListExport(const Query &list);

    const QStringList &titles() const { return titles_; }
    const std::vector<ColumnKind> &kinds() const { return kinds_; }
    qint64 rowCount() const override;
    Value cell(qint64 row, int column) const override;

private:
    const Query &list_;
    QStringList titles_;
    std::vector<ColumnKind> kinds_;
};
