/*
 * Fills a read-only table from registerKeys() once, in the constructor, so the dialog lists the
 * same keys the window binds and needs no change when that table grows.
 */
#include "forms/register/keysdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "forms/register/registerkeys.h"

KeysDialog::KeysDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("快捷键"));
    const auto &keys = registerKeys();
    table_ = new QTableWidget(int(keys.size()), 2, this);
    table_->setObjectName(QStringLiteral("KeysTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("按键"), QStringLiteral("命令")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int row = 0; row < int(keys.size()); ++row) {
        const RegisterKey &key = keys[std::size_t(row)];
        // NativeText spells the key the platform's way, as captionWithKey does for the tooltips.
        table_->setItem(row, 0, new QTableWidgetItem(key.key.toString(QKeySequence::NativeText)));
        table_->setItem(row, 1, new QTableWidgetItem(key.caption));
    }
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Qt gives the Close button the reject role, so its click arrives as rejected and not as
    // accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(buttons);
    resize(420, 560);
}
