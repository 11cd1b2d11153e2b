#include "forms/stats/totalsmodel.h"

#include <QDateTime>

namespace {
// This order is shared by titles(), kinds(), cell() and data(), so a new column must go into all
// of them. ColumnCount stays last, because its value is the number of columns.
enum Column { KeyColumn, TicketsColumn, CompleteColumn, NetColumn, ColumnCount };
}

TotalsModel::TotalsModel(TotalsGrouping grouping, QObject *parent)
    : QAbstractTableModel(parent), grouping_(grouping) {}

// The reset makes attached proxies and views drop their indexes and read everything again, even
// when the number of rows is the same.
void TotalsModel::setRows(std::vector<TotalsRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int TotalsModel::rowCount(const QModelIndex &parent) const {
    // Rows have no children: a valid parent gets 0, as a table model must answer.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TotalsModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QStringList TotalsModel::titles() const {
    return {groupingTitle(grouping_), QStringLiteral("张数"), QStringLiteral("完成"),
            QStringLiteral("净重(吨)")};
}

std::vector<ColumnKind> TotalsModel::kinds() const {
    return {grouping_ == TotalsGrouping::Day ? ColumnKind::Date : ColumnKind::Text,
            ColumnKind::Integer, ColumnKind::Integer, ColumnKind::Weight};
}

// Neither argument is checked, so the row must lie within rows(). A column other than the first
// three reads as the net weight.
Value TotalsModel::cell(int row, int column) const {
    const TotalsRow &r = rows_[std::size_t(row)];
    switch (column) {
        case KeyColumn:
            // Qt turns the empty time into midnight when the date is valid, so a day becomes a
            // date-time at 00:00.
            return grouping_ == TotalsGrouping::Day ? Value::dateTime(QDateTime(r.day(), {}))
                                                    : Value(r.key);
        case TicketsColumn:
            return Value::integer(r.tickets);
        case CompleteColumn:
            return Value::integer(r.complete);
        default:
            return r.net();
    }
}

QVariant TotalsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid())
        return {};
    const TotalsRow &r = rows_[std::size_t(index.row())];
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        const std::vector<ColumnKind> columnKinds = kinds();
        return exportText(cell(index.row(), column), columnKinds[std::size_t(column)]);
    }
    if (role == Qt::UserRole) {
        switch (column) {
            case KeyColumn:
                return r.key;
            case TicketsColumn:
                return r.tickets;
            case CompleteColumn:
                return r.complete;
            default:
                return r.netUnits;
        }
    }
    // The grid shows what the sum leaves out where the sum is.
    if (role == Qt::ToolTipRole && column == NetColumn && r.outOfRange > 0)
        return outOfRangeText(r.outOfRange);
    if (role == Qt::TextAlignmentRole && column != KeyColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TotalsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // value() gives an empty string for a section out of range. Row headers fall through to the
    // base class, which numbers them from 1.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return titles().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
