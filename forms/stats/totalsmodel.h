#pragma once

#include <QAbstractTableModel>
#include <vector>

#include "core/export/tableexport.h"
#include "core/stats/totalsreader.h"

// One grouping's totals as a table: the group, "张数", "完成", "净重(吨)". Qt::UserRole gives
// the raw values (numbers for the counts and the tonnage), so that a proxy sorts them as numbers.
class TotalsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TotalsModel(TotalsGrouping grouping, QObject *parent = nullptr);

    TotalsGrouping grouping() const { return grouping_; }
    void setRows(std::vector<TotalsRow> rows);
    const std::vector<TotalsRow> &rows() const { return rows_; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // What an export writes for the columns and a cell.
    QStringList titles() const;
    std::vector<ColumnKind> kinds() const;
    Value cell(int row, int column) const;

private:
    TotalsGrouping grouping_;
    std::vector<TotalsRow> rows_;
};
