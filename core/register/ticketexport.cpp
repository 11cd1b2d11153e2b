#include "core/register/ticketexport.h"

#include "core/register/columns.h"
#include "data/query.h"

ColumnKind ticketColumnKind(const QString &field) {
    if (field == column::Gross || field == column::Tare || field == column::Net)
        return ColumnKind::Weight;
    if (field == column::GrossTime || field == column::TareTime)
        return ColumnKind::DateTime;
    return ColumnKind::Text;
}

TicketListExport::TicketListExport(const Query &list) : list_(list) {
    for (int field = 0; field < list.fieldCount(); ++field) {
        titles_ << list.field(field).name;
        kinds_.push_back(ticketColumnKind(list.field(field).name));
    }
}

qint64 TicketListExport::rowCount() const {
    return list_.rowCount();
}

Value TicketListExport::cell(qint64 row, int column) const {
    return list_.valueAt(int(row), column);
}
