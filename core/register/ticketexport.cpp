#include "core/register/ticketexport.h"

#include "core/register/columns.h"
#include "core/register/listorigins.h"
#include "data/query.h"

ColumnKind ticketColumnKind(const QString &field) {
    if (field == column::Gross || field == column::Tare || field == column::Net)
        return ColumnKind::Weight;
    if (field == column::GrossTime || field == column::TareTime)
        return ColumnKind::DateTime;
    return ColumnKind::Text;
}

namespace {

// The weight each column of origins after the list's own fields speaks of.
const QString originColumns[] = {column::Gross, column::Tare};

}  // namespace

TicketListExport::TicketListExport(const Query &list, ListOrigins *origins)
    : list_(list), origins_(origins) {
    for (int field = 0; field < list.fieldCount(); ++field) {
        titles_ << list.field(field).name;
        kinds_.push_back(ticketColumnKind(list.field(field).name));
    }
    if (!origins_)
        return;
    for (const QString &weight : originColumns) {
        titles_ << weight + QStringLiteral("来源");
        kinds_.push_back(ColumnKind::Text);
    }
}

qint64 TicketListExport::rowCount() const {
    return list_.rowCount();
}

Value TicketListExport::cell(qint64 row, int column) const {
    if (column < list_.fieldCount())
        return list_.valueAt(int(row), column);
    const QString source = weightorigins::sourceOf(
        origins_->originOf(int(row), originColumns[column - list_.fieldCount()]));
    return source.isEmpty() ? Value() : Value(source);
}
