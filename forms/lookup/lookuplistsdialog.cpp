#include "forms/lookup/lookuplistsdialog.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/listcommands.h"
#include "core/register/columns.h"
#include "forms/common/dbgrid.h"
#include "forms/lookup/lookuplistskeys.h"

LookupListsDialog::LookupListsDialog(Database &database, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent), entries_(database.transaction()), database_(database), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("输入"));
    setFixedSize(550, 318);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(0);

    categoryPanel_ = new QWidget(this);
    categoryPanel_->setObjectName(QStringLiteral("Panel2"));
    categoryPanel_->setFixedHeight(35);
    categoryLabel_ = new QLabel(QStringLiteral("分类："), categoryPanel_);
    categoryLabel_->setObjectName(QStringLiteral("Label1"));
    categoryLabel_->setGeometry(8, 5, 36, 17);
    categoryBox_ = new QComboBox(categoryPanel_);
    categoryBox_->setObjectName(QStringLiteral("ComboBox1"));
    categoryBox_->setGeometry(40, 2, 160, 25);
    categoryBox_->addItems(lookupCategories());
    categoryBox_->setCurrentIndex(0);
    layout->addWidget(categoryPanel_);

    entries_.setSql(QStringLiteral("select * from xinxi where 分类=? order by id asc"));
    entryGrid_ = new DBGrid(dialogs_, this);
    entryGrid_->setObjectName(QStringLiteral("DBGrid1"));
    entryGrid_->setDataSource(entries_);
    entryGrid_->setGridColumns({
        {QStringLiteral("ID"), 50, DBGrid::CellButton::None, true, {}, QStringLiteral("id")},
        {QStringLiteral("分类"), 100, DBGrid::CellButton::None, true},
        {QStringLiteral("名称"), 300, DBGrid::CellButton::None, false},
    });
    // A row started in the grid itself belongs to the category shown, as one added by "增加".
    entryGrid_->setNewRowField(QStringLiteral("名称"));
    entryGrid_->onNewRow = [this] {
        entries_.setValue(QStringLiteral("分类"), Value(categoryBox_->currentText()));
    };
    layout->addWidget(entryGrid_);

    buttonPanel_ = new QWidget(this);
    buttonPanel_->setObjectName(QStringLiteral("Panel1"));
    buttonPanel_->setFixedHeight(38);
    addButton_ = new QPushButton(QStringLiteral("增加"), buttonPanel_);
    addButton_->setObjectName(QStringLiteral("Button1"));
    addButton_->setGeometry(17, 6, 75, 25);
    deleteButton_ = new QPushButton(QStringLiteral("删除"), buttonPanel_);
    deleteButton_->setObjectName(QStringLiteral("Button3"));
    deleteButton_->setGeometry(105, 6, 75, 25);
    saveButton_ = new QPushButton(QStringLiteral("保存"), buttonPanel_);
    saveButton_->setObjectName(QStringLiteral("Button2"));
    saveButton_->setGeometry(193, 6, 75, 25);
    for (QPushButton *b : {addButton_, deleteButton_, saveButton_})
        b->setAutoDefault(false);
    layout->addWidget(buttonPanel_);

    // The buttons' panel first, then the grid, then the category box; "增加" has the focus.
    setTabOrder(addButton_, deleteButton_);
    setTabOrder(deleteButton_, saveButton_);
    setTabOrder(saveButton_, entryGrid_);
    setTabOrder(entryGrid_, categoryBox_);
    addButton_->setFocus();

    // Choosing an item loads it, also the one already shown.
    connect(categoryBox_, &QComboBox::activated, this,
            [this] { runHandler(dialogs_, [this] { onCategoryChosen(); }); });
    connect(addButton_, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { onAddClicked(); }); });
    connect(saveButton_, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { onSaveClicked(); }); });
    connect(deleteButton_, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { onDeleteClicked(); }); });
    applyKeys();

    // The category shown is loaded, so that "增加" works at once.
    runHandler(dialogs_, [this] { onCategoryChosen(); });
}

void LookupListsDialog::onCategoryChosen() {
    // The query is closed, given the new category and opened again; parameter 0 is the single ? of
    // its SQL.
    entries_.close();
    entries_.setParam(0, Value(categoryBox_->currentText()));
    entries_.open();
}

void LookupListsDialog::onAddClicked() {
    listcommands::appendAndApply(entries_, dialogs_, MessageStyle::Warning, [this] {
        entries_.setValue(QStringLiteral("分类"), Value(categoryBox_->currentText()));
    });
    // The new entry's text is typed next, as after "增加磅单" its plate.
    entryGrid_->focusField(QStringLiteral("名称"));
}

void LookupListsDialog::onSaveClicked() {
    listcommands::apply(entries_, dialogs_, MessageStyle::Error);
}

void LookupListsDialog::onDeleteClicked() {
    listcommands::deleteCurrent(entries_, dialogs_, QStringLiteral("你确认删除当前信息吗？"));
}

void LookupListsDialog::applyKeys() {
    const auto addWindowAction = [this](const char *name, void (LookupListsDialog::*handler)()) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        addAction(action);
        connect(action, &QAction::triggered, this, handler);
    };
    addWindowAction("ControlsFocusAction", &LookupListsDialog::onSwitchFocus);
    addWindowAction("ControlsFocusBackAction", &LookupListsDialog::onSwitchFocusBack);

    for (const WindowKey &entry : lookupListsKeys()) {
        if (!entry.command)
            continue;  // Esc is the dialog's own: see done()
        const QString name = QLatin1String(entry.command);
        if (auto *action = findChild<QAction *>(name, Qt::FindDirectChildrenOnly)) {
            action->setShortcut(entry.key);
            continue;
        }
        if (auto *button = buttonPanel_->findChild<QPushButton *>(name))
            entryGrid_->addButtonKey(this, button, entry.key);
    }
}

void LookupListsDialog::onSwitchFocus() {
    entryGrid_->switchFocusWith(addButton_);
}

void LookupListsDialog::onSwitchFocusBack() {
    // The category box is the last stop of the tab order, as "增加" is the first.
    entryGrid_->switchFocusWith(categoryBox_);
}

bool LookupListsDialog::hasUnsavedEntries() const {
    // A new row nobody typed in holds no change: the grid drops it, as does a save.
    return entries_.isActive() &&
           (entries_.hasPendingChanges() || (entries_.isEditing() && entries_.isModified()));
}

bool LookupListsDialog::mayClose() {
    // The text of an open editor is an entry like any other, as Enter would leave it.
    entryGrid_->finishTyping();
    if (!hasUnsavedEntries())
        return true;
    switch (dialogs_.messageBox(QStringLiteral("信息已修改，是否保存？"), QStringLiteral("提示"),
                                MessageStyle::QuestionCancel)) {
        case Answer::Yes:
            // A save that fails has shown its error; the entries stay for another try.
            runHandler(dialogs_, [this] { onSaveClicked(); });
            return !hasUnsavedEntries();
        case Answer::No:
            // Dropped as a change of category drops them: the list holds the stored entries
            // again, should the dialog be shown once more.
            runHandler(dialogs_, [this] { onCategoryChosen(); });
            return true;
        default:
            return false;
    }
}

void LookupListsDialog::done(int result) {
    if (mayClose())
        QDialog::done(result);
}
