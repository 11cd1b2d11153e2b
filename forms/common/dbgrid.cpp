#include "forms/common/dbgrid.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <utility>

#include "core/dialogs.h"
#include "core/guarded.h"
#include "data/query.h"
#include "forms/common/windowkeys.h"

// An edit field with the ellipsis button at its right.
class EllipsisEditor : public QWidget {
public:
    explicit EllipsisEditor(QWidget *parent) : QWidget(parent) {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        edit = new QLineEdit(this);
        button = new QToolButton(this);
        button->setText(QStringLiteral("…"));
        // A click on the button leaves the focus in the line edit; losing it would close the
        // editor before the click is handled.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(edit);
        layout->addWidget(button);
        // The view gives the focus to the editor as a whole; the proxy passes it on to the line
        // edit, so typing works at once.
        setFocusProxy(edit);
    }
    QLineEdit *edit;
    QToolButton *button;
};

// The query's model, whose row titles are the grid's row indicator.
class DBGridModel : public QueryModel {
public:
    DBGridModel(Query &query, DBGrid *grid) : QueryModel(query, grid), grid_(grid) {
        // Only the rows whose indicator changed are refreshed: the header takes a pass over
        // every row it is told about, and opening a list moves through all of its rows.
        // While the list is being replaced nothing is: the reset redraws every row.
        connect(&query, &Query::aboutToReset, this, [this] { reopening_ = true; });
        connect(&query, &Query::resetDone, this, [this, &query] {
            // The flag falls before the new current row is noted, so later moves are reported from
            // the right starting row.
            reopening_ = false;
            indicatorRow_ = query.currentRow();
        });
        indicatorRow_ = query.currentRow();
        connect(&query, &Query::rowChanged, this, &DBGridModel::refreshIndicator);
        connect(&query, &Query::currentRowChanged, this, [this](int row) {
            // exchange() stores the new row and returns the old one, so both are redrawn: a move
            // from row 2 to row 5 refreshes 2, which loses the mark, and then 5, which gains it.
            refreshIndicator(std::exchange(indicatorRow_, row));
            refreshIndicator(row);
        });
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // The mark is worked out at each request and not stored, so a header signal is enough to
        // bring it up to date.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return grid_->rowIndicator(section);
        return QueryModel::headerData(section, orientation, role);
    }

private:
    void refreshIndicator(int row) {
        // The old row may be -1 or may lie past the end after a removal, and a header signal must
        // name existing rows.
        if (!reopening_ && row >= 0 && row < rowCount())
            Q_EMIT headerDataChanged(Qt::Vertical, row, row);
    }

    DBGrid *grid_;
    bool reopening_ = false;
    int indicatorRow_ = -1;  // the row that shows the current row's mark
};

class DBGridDelegate : public QStyledItemDelegate {
public:
    explicit DBGridDelegate(DBGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Chooses the editor by the column's button kind: a combo box with the field's pick list, a
    // line edit with a button, or a plain line edit. The view owns the result through `parent`.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &index) const override {
        // Null for a model column beyond the configured ones, which then gets the plain line edit.
        const DBGrid::Column *column =
            index.column() < grid_->columns_.size() ? &grid_->columns_[index.column()] : nullptr;
        // An editor counts UTF-16 units, the field characters: an emoji takes two units. The
        // field itself refuses a text with too many characters.
        const int maxLength = 2 * grid_->fieldMaxLength(index.column());
        if (column && column->button == DBGrid::CellButton::PickList) {
            auto *combo = new QComboBox(parent);
            combo->setEditable(true);
            combo->setInsertPolicy(QComboBox::NoInsert);
            combo->addItems(grid_->pickList(column->field));
            if (maxLength > 0)
                combo->lineEdit()->setMaxLength(maxLength);
            return combo;
        }
        if (column && column->button == DBGrid::CellButton::Ellipsis) {
            auto *editor = new EllipsisEditor(parent);
            if (maxLength > 0)
                editor->edit->setMaxLength(maxLength);
            // The grid is the context object, so the connection ends with the grid as well as with
            // the button.
            QObject::connect(editor->button, &QToolButton::clicked, grid_,
                             [grid = grid_] { grid->pressEditButton(); });
            return editor;
        }
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        if (maxLength > 0)
            edit->setMaxLength(maxLength);
        return edit;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // As in a plain cell, which the view selects whole: a key typed on a filled cell
            // replaces its text instead of adding to it. Only when the text is put in, not when
            // the view hands the same text over again while it is typed in.
            if (combo->currentText() != text || text.isEmpty()) {
                combo->setEditText(text);
                combo->lineEdit()->selectAll();
            }
        } else if (auto *ellipsis = dynamic_cast<EllipsisEditor *>(editor))
            ellipsis->edit->setText(text);
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(text);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override {
        QString text;
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            text = combo->currentText();
        else if (auto *ellipsis = dynamic_cast<EllipsisEditor *>(editor))
            text = ellipsis->edit->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            text = edit->text();
        // All editor kinds write through the model, whose setData() receives the text as typed.
        model->setData(index, text, Qt::EditRole);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const DBGrid::CellMark mark = grid_->cellMark(index);
        if (!mark.color.isValid())
            return;
        // A small triangle in the corner, clear of the text, which starts at the left.
        const QRect cell = option.rect;
        const int side = std::max(4, std::min(cell.height(), cell.width()) / 3);
        const QPoint corner = cell.topRight();
        const QPolygon triangle{corner, corner - QPoint(side, 0), corner + QPoint(0, side)};
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(mark.color);
        painter->drawPolygon(triangle);
        painter->restore();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override {
        const QString tip = grid_->cellMark(index).tip;
        if (event->type() != QEvent::ToolTip || tip.isEmpty())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        // A cell's own note comes first: it says what is wrong, the mark only where from.
        const QString note = index.data(Qt::ToolTipRole).toString();
        QToolTip::showText(event->globalPos(), note.isEmpty() ? tip : note + u'\n' + tip, view,
                           option.rect);
        return true;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // A cell whose value has a problem stands out; its tooltip says which.
        if (index.data(QueryModel::NotedRole).toBool()) {
            option->palette.setColor(QPalette::Text, Qt::red);
            option->palette.setColor(QPalette::HighlightedText, QColor(255, 200, 200));
        }
    }

private:
    DBGrid *grid_;
};

DBGrid::DBGrid(Dialogs &dialogs, QWidget *parent) : QTableView(parent), dialogs_(dialogs) {
    setItemDelegate(new DBGridDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    // Dragging a header changes the visual order alone; logical column numbers stay the same and
    // keep matching columns_.
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row indicator is a mark or two, no row numbers.
    verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("✎●")) + 12);
    setTabKeyNavigation(true);
}

void DBGrid::setDataSource(Query &query) {
    query_ = &query;
    model_ = new DBGridModel(query, this);
    model_->setErrorHandler([this](const Error &error) { dialogs_.showError(error.text()); });
    // Creates a new selection model, so the connection to selectionModel() below has to come after
    // it.
    setModel(model_);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // syncing_ is set while the grid itself moves the cell to the query's row; passing
                // that move back to the query would be an echo.
                if (syncing_ || !current.isValid() || !query_ || !query_->isActive())
                    return;
                runHandler(dialogs_, [&] { query_->moveTo(current.row()); });
                // If the query did not move, because moveTo() failed, the view's cell goes back to
                // the row where the query still stands.
                followQueryRow();
            });
    connect(query_, &Query::currentRowChanged, this, [this] { followQueryRow(); });
    // Between this signal and modelReset the rows are in transition, so followQueryRow() holds
    // still.
    connect(model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { resetting_ = true; });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        // Cleared before followQueryRow() below, which would otherwise return without doing
        // anything.
        resetting_ = false;
        applyColumnLayout();
        followQueryRow();
        // A reopened list shows its current row, selected, wherever the old view was.
        if (currentIndex().isValid()) {
            // Brings the scroll ranges up to date with the new rows before scrollTo() uses them.
            updateGeometries();
            scrollTo(currentIndex());
            selectionModel()->select(currentIndex(), QItemSelectionModel::ClearAndSelect);
        }
    });
    // Rows added or removed above the current one shift its number, so the view's cell is matched
    // to the query again.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { followQueryRow(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { followQueryRow(); });
}

// Moves the view's current cell to the query's current row, keeping the column. It does nothing
// during its own move or a model reset, or when the query has no current row.
void DBGrid::followQueryRow() {
    if (!query_ || syncing_ || resetting_)
        return;
    const int row = query_->currentRow();
    // The query may name a row that the model does not show yet; the rowsInserted signal calls
    // this again.
    if (row < 0 || row >= model_->rowCount())
        return;
    // Already there: setting the index again could disturb the selection or an open editor.
    if (currentIndex().isValid() && currentIndex().row() == row)
        return;
    syncing_ = true;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model_->index(row, column));
    syncing_ = false;
}

// The list's order becomes the model's column order, so a position in columns_ is also a model
// column number. The other methods rely on that when they index columns_.
void DBGrid::setGridColumns(const QList<Column> &columns) {
    columns_ = columns;
    QStringList names;
    for (const Column &c : columns_)
        names << c.field;
    model_->setColumns(names);
    for (const Column &c : columns_) {
        model_->setReadOnly(c.field, c.readOnly);
        // A column without a format or a title leaves the model's own in place.
        if (c.format)
            model_->setDisplayFormat(c.field, c.format);
        if (!c.title.isEmpty())
            model_->setTitle(c.field, c.title);
    }
    applyColumnLayout();
}

void DBGrid::applyColumnLayout() {
    for (int i = 0; i < columns_.size(); ++i)
        setColumnWidth(i, columns_[i].width);
}

QStringList DBGrid::pickList(const QString &field) const {
    // Keys are lower-cased here and in setPickList(), so the spelling of a field's name does not
    // matter. A field without a list gives an empty one.
    return pickLists_.value(field.toLower());
}

void DBGrid::setPickList(const QString &field, const QStringList &items) {
    pickLists_.insert(field.toLower(), items);
}

void DBGrid::setCellMarker(CellMarker marker) {
    cellMarker_ = std::move(marker);
    viewport()->update();
}

DBGrid::CellMark DBGrid::cellMark(const QModelIndex &index) const {
    if (!cellMarker_ || !index.isValid() || !model_ || !query_)
        return {};
    const int field = model_->fieldOfColumn(index.column());
    if (field < 0 || field >= query_->fieldCount())
        return {};
    return cellMarker_(index.row(), query_->field(field).name);
}

QString DBGrid::selectedFieldName() const {
    // Without a current cell, or in a column beyond the configured ones, the name is empty.
    const int column = currentIndex().isValid() ? currentIndex().column() : -1;
    return column >= 0 && column < columns_.size() ? columns_[column].field : QString();
}

int DBGrid::cellWidthFor(const QString &sample) const {
    // The text, the item's margins on both sides and the grid line.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // With a focus margin of 2 pixels, margin is 3 and the width is the text plus 2 * 3 + 2 = 8
    // pixels.
    return fontMetrics().horizontalAdvance(sample) + 2 * margin + 2;
}

// Gives 0 for "no limit known": without a query, or for a column that maps to no field.
int DBGrid::fieldMaxLength(int column) const {
    if (!query_ || !model_)
        return 0;
    const int field = model_->fieldOfColumn(column);
    return field >= 0 && field < query_->fieldCount() ? query_->field(field).size : 0;
}

void DBGrid::pressEditButton() {
    // The cell's editor goes first: its text must not overwrite what the button brings.
    finishTyping();
    runOwnWindow([this] { Q_EMIT editButtonClicked(); });
}

void DBGrid::finishTyping() {
    if (QWidget *editor = indexWidget(currentIndex())) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    } else if (state() == QAbstractItemView::EditingState) {
        QWidget *focus = QApplication::focusWidget();
        while (focus && focus->parentWidget() != viewport())
            focus = focus->parentWidget();
        if (focus) {
            commitData(focus);
            closeEditor(focus, QAbstractItemDelegate::NoHint);
        }
    }
}

void DBGrid::runOwnWindow(const std::function<void()> &show) {
    ++ownWindows_;
    struct Closed {
        int &count;
        ~Closed() { --count; }
    } closed{ownWindows_};
    show();
}

// Builds up to two marks: the first for the current row, being edited or not, the second for its
// changes. A current row under edit with changes shows "✎●", a current inserted row at rest shows
// "▶*", and an untouched row elsewhere shows nothing.
QString DBGrid::rowIndicator(int row) const {
    if (!query_ || row < 0 || row >= query_->rowCount())
        return {};
    QString text;
    const bool current = row == query_->currentRow();
    if (current)
        text = query_->isEditing() ? QStringLiteral("✎") : QStringLiteral("▶");
    const Query::RowStatus status = query_->rowStatus(row);
    // Inserted wins over modified, so a new row keeps its star after typing. For the current row
    // isModified() is asked too, in case its changes do not show in the row's status yet.
    if (status == Query::RowStatus::Inserted)
        text += u'*';
    else if (status == Query::RowStatus::Modified || (current && query_->isModified()))
        text += QStringLiteral("●");
    return text;
}

void DBGrid::refreshRowIndicator() {
    // One signal covers all rows. The test for rows keeps the last index from becoming -1.
    if (model_ && model_->rowCount() > 0)
        Q_EMIT model_->headerDataChanged(Qt::Vertical, 0, model_->rowCount() - 1);
}

void DBGrid::insertRow() {
    if (!query_)
        return;
    runHandler(dialogs_, [&] { query_->append(onNewRow); });
    followQueryRow();
    if (!newRowField_.isEmpty() && query_->state() == Query::State::Insert)
        focusField(newRowField_);
}

void DBGrid::focusField(const QString &field) {
    if (!query_ || !model_)
        return;
    const int column = model_->columnOfField(field);
    const int row = query_->currentRow();
    if (column >= 0 && query_->isActive() && row >= 0 && row < model_->rowCount())
        setCurrentIndex(model_->index(row, column));
    setFocus(Qt::OtherFocusReason);
}

bool DBGrid::hasFocusWithin() const {
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

QAction *DBGrid::addButtonKey(QWidget *window, QPushButton *button, const QKeySequence &key) {
    button->setToolTip(withKey(button->text(), key));
    auto *action = new QAction(window);
    action->setObjectName(button->objectName() + QStringLiteral("Key"));
    action->setShortcut(key);
    window->addAction(action);
    const bool editorsKey = key == QKeySequence(Qt::Key_Delete);
    connect(action, &QAction::triggered, button, [this, button, editorsKey] {
        if (isTypingInCell()) {
            if (editorsKey)
                return;
            finishTyping();
        }
        button->click();
    });
    return action;
}

void DBGrid::switchFocusWith(QWidget *control) {
    if (hasFocusWithin())
        control->setFocus(Qt::ShortcutFocusReason);
    else
        setFocus(Qt::ShortcutFocusReason);
}

// Names the keys the grid or its base view uses; listing a key here does not make it act,
// keyPressEvent() or QTableView does. The list is built at the first call and shared by all grids.
const QList<QKeySequence> &DBGrid::ownKeys() {
    static const QList<QKeySequence> keys = {
        QKeySequence(Qt::Key_Insert),
        QKeySequence(Qt::Key_Up),
        QKeySequence(Qt::Key_Down),
        QKeySequence(Qt::Key_Left),
        QKeySequence(Qt::Key_Right),
        QKeySequence(Qt::Key_Home),
        QKeySequence(Qt::Key_End),
        QKeySequence(Qt::Key_PageUp),
        QKeySequence(Qt::Key_PageDown),
        QKeySequence(Qt::CTRL | Qt::Key_Home),
        QKeySequence(Qt::CTRL | Qt::Key_End),
        QKeySequence(Qt::Key_Tab),
        QKeySequence(Qt::Key_Backtab),
        QKeySequence(Qt::SHIFT | Qt::Key_Backtab),
        QKeySequence(Qt::Key_F2),
        QKeySequence(Qt::Key_Escape),
        QKeySequence(Qt::Key_Return),
        QKeySequence(Qt::Key_Enter),
        QKeySequence(Qt::CTRL | Qt::Key_Return),
        QKeySequence(Qt::CTRL | Qt::Key_Enter),
        QKeySequence(Qt::CTRL | Qt::Key_Delete),
        QKeySequence(Qt::Key_Space),
        QKeySequence(Qt::Key_Backspace),
        QKeySequence(QKeySequence::Copy),
        QKeySequence(QKeySequence::SelectAll),
    };
    return keys;
}

void DBGrid::keyPressEvent(QKeyEvent *event) {
    // While a cell is being edited the keys belong to the view and its editor; Down or Escape must
    // not start or cancel a row then.
    if (!query_ || state() == QAbstractItemView::EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        case Qt::Key_Insert:
            insertRow();
            return;
        case Qt::Key_Down:
            // Down on the last row, or in an empty list, starts a new row. A query already in the
            // Insert state does not start another, so holding the key down does not pile up empty
            // rows.
            if (query_->isActive() && !ctrl &&
                (query_->isEmpty() || currentIndex().row() == query_->rowCount() - 1) &&
                query_->state() != Query::State::Insert) {
                insertRow();
                return;
            }
            break;
        case Qt::Key_Delete:
            // Plain Delete goes on to the base view; Ctrl+Delete asks first and deletes on Yes.
            if (ctrl && query_->isActive() && !query_->isEmpty()) {
                if (dialogs_.messageBox(QStringLiteral("删除记录吗？"), QStringLiteral("提示"),
                                        MessageStyle::Question) == Answer::Yes)
                    runHandler(dialogs_, [&] { query_->deleteRow(); });
                // Reached after a No as well: the key counts as handled and is not passed on.
                return;
            }
            break;
        case Qt::Key_Escape:
            // The first Escape outside an editor gives up the row's edit; with nothing under edit
            // the key goes on to the base view.
            if (query_->isEditing()) {
                query_->cancel();
                return;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (ctrl) {
                // The column is -1 without a current cell, which the range test below turns away
                // before columns_ is indexed.
                const int column = currentIndex().column();
                if (column >= 0 && column < columns_.size() &&
                    columns_[column].button == CellButton::Ellipsis) {
                    pressEditButton();
                    return;
                }
            }
            break;
        default:
            break;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::focusOutEvent(QFocusEvent *event) {
    QTableView::focusOutEvent(event);
    // A row the grid started and nobody touched is dropped when the grid is left.
    QTimer::singleShot(0, this, [this] {
        // Looked up once the event loop runs again, when the focus has settled on its new widget.
        // The timer is tied to the grid, so nothing runs if the grid is destroyed first.
        QWidget *focus = QApplication::focusWidget();
        // The row stays when no widget of the program has the focus, as after switching to another
        // program, when the focus went to a cell editor inside the grid, or while a button's
        // dialog is open.
        if (!query_ || !focus || focus == this || isAncestorOf(focus) || ownWindows_ > 0)
            return;
        // A row with typed content is kept; cancelling it would throw away the user's input.
        if (query_->state() == Query::State::Insert && !query_->isModified())
            query_->cancel();
    });
}
