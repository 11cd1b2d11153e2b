#include "data/querymodel.h"

#include "data/query.h"

QueryModel::QueryModel(Query &query, QObject *parent)
    : QAbstractTableModel(parent), query_(&query) {
    // A query that goes before its views leaves them an empty model, whatever order the
    // members of a form are destroyed in.
    connect(&query, &QObject::destroyed, this, [this] {
        // A query destroyed in the middle of a reset has already begun one; beginning again would
        // nest it, and the endResetModel below closes either.
        if (!resetting_)
            beginResetModel();
        resetting_ = false;
        endResetModel();
    });
    connect(&query, &Query::aboutToReset, this, [this] {
        if (!resetting_) {
            resetting_ = true;
            beginResetModel();
        }
    });
    connect(&query, &Query::resetDone, this, [this] {
        if (resetting_) {
            // Fields are looked up before endResetModel, since views ask for columns and cells
            // from inside that call.
            resolveColumns();
            endResetModel();
            resetting_ = false;
        }
    });
    connect(&query, &Query::rowAboutToBeInserted, this, [this](int row) {
        if (!resetting_)
            beginInsertRows({}, row, row);
    });
    connect(&query, &Query::rowInserted, this, [this] {
        if (!resetting_)
            endInsertRows();
    });
    connect(&query, &Query::rowAboutToBeRemoved, this, [this](int row) {
        if (!resetting_)
            beginRemoveRows({}, row, row);
    });
    connect(&query, &Query::rowRemoved, this, [this] {
        if (!resetting_)
            endRemoveRows();
    });
    connect(&query, &Query::rowChanged, this, &QueryModel::onRowChanged);
    resolveColumns();
}

void QueryModel::setColumns(const QStringList &fieldNames) {
    beginResetModel();
    columns_.clear();
    for (const QString &name : fieldNames)
        columns_.push_back({name, -1, false, {}, {}, {}});
    explicitColumns_ = !fieldNames.isEmpty();
    resolveColumns();
    endResetModel();
}

void QueryModel::resolveColumns() {
    if (!query_)
        return;
    if (!explicitColumns_) {
        std::vector<Column> all;
        for (int f = 0; f < query_->fieldCount(); ++f) {
            Column c{query_->field(f).name, f, false, {}, {}, {}};
            // Keep what was set for a column of the same name.
            for (const Column &old : columns_)
                if (old.name.compare(c.name, Qt::CaseInsensitive) == 0) {
                    c.readOnly = old.readOnly;
                    c.format = old.format;
                    c.title = old.title;
                    c.note = old.note;
                }
            all.push_back(std::move(c));
        }
        if (!all.empty() || query_->isActive())
            columns_ = std::move(all);
        return;
    }
    for (Column &c : columns_)
        c.field = query_->fieldIndex(c.name);
}

int QueryModel::fieldOfColumn(int column) const {
    if (column < 0 || column >= int(columns_.size()))
        return -1;
    return columns_[std::size_t(column)].field;
}

int QueryModel::columnOfField(const QString &name) const {
    for (std::size_t c = 0; c < columns_.size(); ++c)
        if (columns_[c].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(c);
    return -1;
}

// A name that matches no column is ignored, here and in the two setters below, so columns must
// exist before they are configured.
void QueryModel::setReadOnly(const QString &fieldName, bool readOnly) {
    const int c = columnOfField(fieldName);
    if (c >= 0)
        columns_[std::size_t(c)].readOnly = readOnly;
}

void QueryModel::setTitle(const QString &fieldName, const QString &title) {
    const int c = columnOfField(fieldName);
    if (c >= 0)
        columns_[std::size_t(c)].title = title;
}

void QueryModel::setDisplayFormat(const QString &fieldName, DisplayFormat format) {
    const int c = columnOfField(fieldName);
    if (c >= 0)
        columns_[std::size_t(c)].format = std::move(format);
}

void QueryModel::setCellNote(const QString &fieldName, CellNote note) {
    const int c = columnOfField(fieldName);
    if (c >= 0)
        columns_[std::size_t(c)].note = std::move(note);
}

int QueryModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a cell, and the cells of a flat table have no children.
    return parent.isValid() || !query_ ? 0 : query_->rowCount();
}

int QueryModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant QueryModel::data(const QModelIndex &index, int role) const {
    const bool noted = role == Qt::ToolTipRole || role == NotedRole;
    if (!query_ || !index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && !noted))
        return {};
    const Column &column = columns_[std::size_t(index.column())];
    if (column.field < 0 || index.row() >= query_->rowCount())
        return {};
    if (noted) {
        const QString note = column.note ? column.note(index.row()) : QString();
        if (role == NotedRole)
            return !note.isEmpty();
        return note.isEmpty() ? QVariant() : QVariant(note);
    }
    const Value value = query_->valueAt(index.row(), column.field);
    if (role == Qt::DisplayRole && column.format)
        return column.format(value);
    return query_->field(column.field).textOf(value);
}

QVariant QueryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal) {
        if (section >= int(columns_.size()))
            return {};
        const Column &c = columns_[std::size_t(section)];
        return c.title.isEmpty() ? c.name : c.title;
    }
    // Row headers count from 1: section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags QueryModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid()) {
        const Column &column = columns_[std::size_t(index.column())];
        if (!column.readOnly && column.field >= 0)
            f |= Qt::ItemIsEditable;
    }
    return f;
}

bool QueryModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!query_ || !index.isValid() || role != Qt::EditRole)
        return false;
    const int field = fieldOfColumn(index.column());
    if (field < 0)
        return false;
    try {
        // text(), edit() and setText() act on the current row, so the cell's row is made current
        // first, inside the try so that an Error from it reaches the handler too.
        query_->moveTo(index.row());
        const QString text = value.toString();
        // An unchanged cell is no assignment: leaving an editor must not start an edit.
        if (query_->text(field) == text && !query_->isEditing())
            return true;
        query_->edit();
        query_->setText(field, text);
        return true;
    } catch (const Error &error) {
        if (errorHandler_)
            errorHandler_(error);
        return false;
    }
}

void QueryModel::onRowChanged(int row) {
    // Without columns the last index below would be column -1, which is no valid cell.
    if (!query_ || resetting_ || row < 0 || row >= query_->rowCount() || columns_.empty())
        return;
    Q_EMIT dataChanged(index(row, 0), index(row, int(columns_.size()) - 1));
}
