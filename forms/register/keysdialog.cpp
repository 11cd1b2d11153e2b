#include "forms/register/keysdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "forms/lookup/lookuplistskeys.h"
#include "forms/register/registerkeys.h"
#include "forms/stats/statskeys.h"
#include "forms/vehicles/vehicleskeys.h"

QList<KeysDialog::Section> KeysDialog::sections() {
    std::vector<WindowKey> registerWindow;
    for (const RegisterKey &key : registerKeys())
        registerWindow.push_back({key.key, key.caption, key.command});
    return {
        {QStringLiteral("磅单信息"), registerWindow},
        {QStringLiteral("预览磅单"), previewKeys()},
        {QStringLiteral("输入信息"), lookupListsKeys()},
        {QStringLiteral("车辆档案"), vehiclesKeys()},
        {QStringLiteral("统计"), statsKeys()},
    };
}

KeysDialog::KeysDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("快捷键"));
    table_ = new QTableWidget(0, 2, this);
    table_->setObjectName(QStringLiteral("KeysTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("按键"), QStringLiteral("命令")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (const Section &section : sections()) {
        // A heading row naming the window, across both columns.
        const int heading = table_->rowCount();
        table_->insertRow(heading);
        auto *title = new QTableWidgetItem(section.window);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        table_->setItem(heading, 0, title);
        table_->setSpan(heading, 0, 1, 2);
        for (const WindowKey &key : section.keys) {
            const int row = table_->rowCount();
            table_->insertRow(row);
            table_->setItem(row, 0,
                            new QTableWidgetItem(key.key.toString(QKeySequence::NativeText)));
            table_->setItem(row, 1, new QTableWidgetItem(key.caption));
        }
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(460, 640);
}
