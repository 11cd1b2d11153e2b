#include "forms/vehicles/vehiclesdialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/guarded.h"
#include "forms/common/cellformats.h"
#include "forms/common/dbgrid.h"
#include "forms/vehicles/vehicleskeys.h"

VehiclesDialog::VehiclesDialog(Database &database, Dialogs &dialogs, const Clock &clock,
                               QWidget *parent)
    : QDialog(parent), list_(database, dialogs, clock), dialogs_(dialogs) {
    setWindowTitle(QStringLiteral("车辆档案"));
    resize(980, 420);
    grid_ = new DBGrid(dialogs_, this);
    grid_->setObjectName(QStringLiteral("VehicleGrid"));
    grid_->setDataSource(list_.rows());
    const int timeWidth = std::max(130, grid_->cellWidthFor(QStringLiteral("0000-00-00 00:00:00")));
    using Button = DBGrid::CellButton;
    grid_->setGridColumns({
        {QStringLiteral("车号"), 100, Button::None},
        {QStringLiteral("皮重"), 80, Button::None, false, weightCellText,
         QStringLiteral("预置皮重")},
        {QStringLiteral("皮重日期"), timeWidth, Button::None, false, dateTimeCellText},
        {QStringLiteral("有效天数"), 70, Button::None},
        {QStringLiteral("客户"), 160, Button::None},
        {QStringLiteral("品名"), 100, Button::None},
        {QStringLiteral("规格"), 100, Button::None},
        {QStringLiteral("核定载重"), 80, Button::None, false, weightCellText},
        {QStringLiteral("备注"), 160, Button::None},
    });
    grid_->queryModel()->setCellNote(QStringLiteral("皮重"),
                                     [this](int row) { return list_.tareNote(row); });

    const auto make = [this](const char *name, const QString &caption) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(QLatin1String(name));
        button->setAutoDefault(false);
        return button;
    };
    addButton_ = make("AddButton", QStringLiteral("增加"));
    deleteButton_ = make("DeleteButton", QStringLiteral("删除"));
    saveButton_ = make("SaveButton", QStringLiteral("保存"));
    closeButton_ = make("CloseButton", QStringLiteral("关闭"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *button : {addButton_, deleteButton_, saveButton_})
        buttons->addWidget(button);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(buttons);

    const auto wire = [this](QPushButton *button, void (VehiclesDialog::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { runHandler(dialogs_, [this, handler] { (this->*handler)(); }); });
    };
    wire(addButton_, &VehiclesDialog::onAddClicked);
    wire(deleteButton_, &VehiclesDialog::onDeleteClicked);
    wire(saveButton_, &VehiclesDialog::onSaveClicked);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    // The plate is typed first in a record the grid starts, as in one "增加" starts.
    grid_->setNewRowField(QStringLiteral("车号"));
    applyKeys();

    runHandler(dialogs_, [this] { open_ = list_.open(); });
}

void VehiclesDialog::applyKeys() {
    const std::pair<const char *, QWidget *> focusKeys[] = {
        {"ControlsFocusAction", addButton_},
        {"ControlsFocusBackAction", closeButton_},
    };
    for (const auto &[name, control] : focusKeys) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(windowKeyOf(vehiclesKeys(), action->objectName()));
        addAction(action);
        connect(action, &QAction::triggered, this,
                [this, control = control] { grid_->switchFocusWith(control); });
    }
    for (QPushButton *button : {addButton_, deleteButton_, saveButton_})
        grid_->addButtonKey(this, button, windowKeyOf(vehiclesKeys(), button->objectName()));
}

void VehiclesDialog::onAddClicked() {
    list_.add();
    // The plate is typed first.
    grid_->focusField(QStringLiteral("车号"));
}

// Like the other handlers, it lets an exception from list_ reach the caller when it is called
// directly and not by a click.
void VehiclesDialog::onDeleteClicked() {
    list_.deleteCurrent();
}

void VehiclesDialog::onSaveClicked() {
    list_.save();
}

void VehiclesDialog::done(int result) {
    // What is typed in a cell is a change like any other, as Enter would leave it.
    grid_->finishTyping();
    bool mayClose = false;
    runHandler(dialogs_, [&] { mayClose = list_.mayClose(); });
    if (mayClose)
        QDialog::done(result);
}
