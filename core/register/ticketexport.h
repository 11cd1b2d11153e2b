#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/export/tableexport.h"

class ListOrigins;
class Query;

// How "导出Excel" writes a ticket column: the weights as weights, the weighing times as date-times,
// every other column as text.
ColumnKind ticketColumnKind(const QString &field);

// The ticket list as "导出Excel" writes it: every field of the list under its own name, the rows
// as the grid shows them, unsaved edits included. Given the list's origins, two columns follow
// at the end, 毛重来源 and 皮重来源: where each weight came from (秤, 手工 or 预置), empty when
// that is not known, as for a ticket saved before the weighing log.
class TicketListExport : public RowSource {
public:
    explicit TicketListExport(const Query &list, ListOrigins *origins = nullptr);

    const QStringList &titles() const { return titles_; }
    const std::vector<ColumnKind> &kinds() const { return kinds_; }
    qint64 rowCount() const override;
    Value cell(qint64 row, int column) const override;

private:
    const Query &list_;
    ListOrigins *origins_;
    QStringList titles_;
    std::vector<ColumnKind> kinds_;
};
