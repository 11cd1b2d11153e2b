/*
 * Shows the weighing changes recorded for one ticket as a read-only table, one row per entry in
 * the order the caller passes them. The constructor does all the work: it copies the entries' text
 * into table items, so the vector is not needed once it returns.
 */
#include "forms/register/weighlogdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

WeighLogDialog::WeighLogDialog(const QString &ticket, const std::vector<weighlog::Entry> &entries,
                               QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("WeighLogDialog"));
    setWindowTitle(QStringLiteral("过磅记录"));
    resize(720, 360);
    auto *layout = new QVBoxLayout(this);
    // Without entries the dialog still opens, with this caption above a table that has headers but
    // no rows.
    auto *caption = new QLabel(entries.empty() ? QStringLiteral("磅单 %1 没有过磅记录").arg(ticket)
                                               : QStringLiteral("磅单 %1 的过磅记录").arg(ticket),
                               this);
    caption->setObjectName(QStringLiteral("WeighLogCaption"));
    layout->addWidget(caption);

    // The order here must match `cells` in the loop below, since titles and values are paired only
    // by position.
    const QStringList titles{QStringLiteral("时间"), QStringLiteral("项目"),
                             QStringLiteral("原值"), QStringLiteral("新值"),
                             QStringLiteral("来源"), QStringLiteral("操作员")};
    table_ = new QTableWidget(int(entries.size()), int(titles.size()), this);
    table_->setObjectName(QStringLiteral("WeighLogTable"));
    table_->setHorizontalHeaderLabels(titles);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    for (int row = 0; row < int(entries.size()); ++row) {
        const weighlog::Entry &e = entries[std::size_t(row)];
        const QStringList cells{e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                e.column,
                                e.oldValue,
                                e.newValue,
                                e.source,
                                e.operatorName};
        for (int column = 0; column < cells.size(); ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // The table takes ownership of the item.
            table_->setItem(row, column, item);
        }
    }
    // Runs after the fill because the widths are measured from the cells present at the call.
    table_->resizeColumnsToContents();
    table_->horizontalHeader()->setStretchLastSection(true);
    // Nothing here sorts, so the last row is the newest only if the entries arrive oldest first.
    if (!entries.empty())
        table_->scrollToBottom();  // the newest change is what the operator asks about
    layout->addWidget(table_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    // Close has the reject role, so the button box emits `rejected` for it, not `accepted`.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
