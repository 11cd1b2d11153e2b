#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <functional>
#include <vector>

#include "data/errors.h"
#include "data/query.h"

// A table model over a held query. Cells are read straight from the query's rows, so a view
// of any size costs only what it shows. A query destroyed first leaves the model empty.
class QueryModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // How a column shows its values; by default the field's own text.
    using DisplayFormat = std::function<QString(const class Value &)>;
    // What is wrong with a row's value of a column, as the operator is told it; empty when
    // nothing is.
    using CellNote = std::function<QString(int row)>;
    // True for a cell with a note, so that a view marks it.
    static constexpr int NotedRole = Qt::UserRole + 1;

    explicit QueryModel(Query &query, QObject *parent = nullptr);

    // The query shown; none once it was destroyed.
    Query *query() const { return query_.data(); }

    // Columns shown, by field name, in this order; empty means every field of the query.
    void setColumns(const QStringList &fieldNames);
    int fieldOfColumn(int column) const;
    int columnOfField(const QString &name) const;
    void setReadOnly(const QString &fieldName, bool readOnly = true);
    void setDisplayFormat(const QString &fieldName, DisplayFormat format);
    // The column's cells show their note as their tooltip, and NotedRole says they have one.
    void setCellNote(const QString &fieldName, CellNote note);
    // The column's title; its field name unless set.
    void setTitle(const QString &fieldName, const QString &title);
    // Where an error of an edit goes (the edit itself is then refused).
    void setErrorHandler(std::function<void(const Error &)> handler) {
        errorHandler_ = std::move(handler);
    }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    struct Column {
        QString name;
        int field = -1;
        bool readOnly = false;
        DisplayFormat format;
        QString title;
        CellNote note;
    };
    void resolveColumns();
    void onRowChanged(int row);

    QPointer<Query> query_;
    std::vector<Column> columns_;
    bool explicitColumns_ = false;
    bool resetting_ = false;
    std::function<void(const Error &)> errorHandler_;
};
