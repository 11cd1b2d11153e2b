/*
 * Edits the lookup names of table xinxi one category at a time, in a grid bound to the query
 * entries_. The category box sets the query's parameter and reopens it, the grid writes into the
 * same query, and the three buttons hand it to listcommands to add, save or delete. The
 * constructor gives the query its SQL before binding the grid, and loads the first category last,
 * when the widgets and connections exist.
 */
#include "forms/lookup/lookuplistsdialog.h"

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

// entries_ is declared before database_ and so is initialised first: it must take its transaction
// from the parameter, not from the member.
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
    // The texts in the box are also the values looked up in 分类, so a reworded caption would no
    // longer find the rows stored under the old one.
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
    entryGrid_->onNewRow = [this] {
        // The category is read when the row starts, not when the lambda is made. A row without it
        // would not match 分类=? and would be absent from the list at the next load.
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
    // Enter presses an auto-default button, so finishing a cell with that key could add a row.
    for (QPushButton *b : {addButton_, deleteButton_, saveButton_})
        b->setAutoDefault(false);
    layout->addWidget(buttonPanel_);

    // The buttons' panel first, then the grid, then the category box; "增加" has the focus.
    setTabOrder(addButton_, deleteButton_);
    // Each call places its second widget right after its first, so the pairs must follow the order
    // of the chain.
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
    // The lambda gives the new row its category; the commands differ in the message style they
    // pass, a warning here and an error in onSaveClicked.
    listcommands::appendAndApply(entries_, dialogs_, MessageStyle::Warning, [this] {
        entries_.setValue(QStringLiteral("分类"), Value(categoryBox_->currentText()));
    });
}

void LookupListsDialog::onSaveClicked() {
    listcommands::apply(entries_, dialogs_, MessageStyle::Error);
}

void LookupListsDialog::onDeleteClicked() {
    listcommands::deleteCurrent(entries_, dialogs_, QStringLiteral("你确认删除当前信息吗？"));
}
