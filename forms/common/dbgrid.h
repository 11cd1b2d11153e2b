#pragma once

#include <QColor>
#include <QHash>
#include <QKeySequence>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <functional>

#include "data/querymodel.h"

class Dialogs;
class QAction;
class QPushButton;
class Query;

// A data grid over a held query: in-place editing, pick-list and ellipsis cell buttons,
// a row indicator, row insertion with Insert or Down on the last row, deletion with
// Ctrl+Delete after a question. The grid's current row is the query's current row.
class DBGrid : public QTableView {
    Q_OBJECT

public:
    enum class CellButton { None, PickList, Ellipsis };
    struct Column {
        QString field;
        int width = 64;
        CellButton button = CellButton::None;
        bool readOnly = false;
        QueryModel::DisplayFormat format = {};
        QString title = {};  // the field name when empty
    };

    // A mark in a cell's top right corner that leaves its text as it is, and what it means as
    // the cell's tooltip; none while the colour is invalid.
    struct CellMark {
        QColor color;
        QString tip;
    };
    // The mark of a row's cell of a field, asked for as the cell is painted or hovered.
    using CellMarker = std::function<CellMark(int row, const QString &field)>;

    // True while a cell's editor is open.
    bool isTypingInCell() const { return state() == QAbstractItemView::EditingState; }

    DBGrid(Dialogs &dialogs, QWidget *parent = nullptr);

    void setDataSource(Query &query);
    Query *query() const { return query_.data(); }
    QueryModel *queryModel() const { return model_; }

    void setGridColumns(const QList<Column> &columns);
    // The pick list of the first column whose field name matches, without regard to case.
    QStringList pickList(const QString &field) const;
    void setPickList(const QString &field, const QStringList &items);
    // The marks of the cells; none unless set.
    void setCellMarker(CellMarker marker);
    // The mark of the cell at `index`, as the grid paints it.
    CellMark cellMark(const QModelIndex &index) const;
    // The field name of the selected column, empty when none.
    QString selectedFieldName() const;
    int fieldMaxLength(int column) const;
    // The width a column needs to show `sample` whole in a cell.
    int cellWidthFor(const QString &sample) const;

    // Fills in a row that the grid itself starts (Insert, or Down on the last row).
    std::function<void()> onNewRow;
    // The field whose cell is current in a row the grid starts, where the operator types first;
    // the column stays as it was when none is set.
    void setNewRowField(const QString &field) { newRowField_ = field; }
    // Makes `field` of the current row the current cell and gives the grid the focus.
    void focusField(const QString &field);
    // True while the grid or its cell editor has the focus.
    bool hasFocusWithin() const;
    // Ctrl+Tab and Ctrl+Shift+Tab of a window with this grid: from the grid to `control`, from
    // anywhere else back to the grid, on the cell it left.
    void switchFocusWith(QWidget *control);
    // Gives `button` of `window` its key: a window-wide action named after the button
    // ("Button4Key") that clicks it, and a tooltip naming the key. What is typed in a cell is
    // taken first, as a click that took the focus from the editor keeps it; Del stays the
    // editor's while a cell is typed in.
    QAction *addButtonKey(QWidget *window, QPushButton *button, const QKeySequence &key);

    // Starts a row the way the grid's own insertion does.
    void insertRow();

    // Ends the typing in a cell, keeping its text, so that a command's value is not overwritten
    // by it afterwards.
    void finishTyping();
    // Runs `show`, which opens windows on behalf of the current row (a cell button's dialog, a
    // command's questions): the focus they take is no leaving of the grid, so an untouched new
    // row is kept.
    void runOwnWindow(const std::function<void()> &show);

    // The row indicator of `row`: "▶" the current row, "✎" the current row in edit or insert,
    // followed by "*" for a new row or "●" for a row with an unsaved change.
    QString rowIndicator(int row) const;
    // Redraws the row indicator after the query's changes were written.
    void refreshRowIndicator();

    // The keys the grid acts on itself while it has the focus: moving, editing a cell (F2, any
    // text key), starting and deleting rows, cancelling and copying. A window's shortcut on one
    // of them would take it from the grid.
    static const QList<QKeySequence> &ownKeys();

Q_SIGNALS:
    // The ellipsis button of the current cell was pressed (or Ctrl+Enter).
    void editButtonClicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    friend class DBGridDelegate;
    void pressEditButton();
    void followQueryRow();
    void applyColumnLayout();

    Dialogs &dialogs_;
    QPointer<Query> query_;  // none once destroyed: the grid may outlive it
    QueryModel *model_ = nullptr;
    QList<Column> columns_;
    QHash<QString, QStringList> pickLists_;  // keyed by lower-case field name
    CellMarker cellMarker_;
    QString newRowField_;
    int ownWindows_ = 0;  // windows the grid itself has open (a dialog of a cell button)
    bool syncing_ = false;
    bool resetting_ = false;  // the model is between its reset's begin and end
};
