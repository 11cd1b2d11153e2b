#include "forms/register/weighlogdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/record/ticketrecord.h"

WeighLogDialog::WeighLogDialog(const QString &ticket, const std::vector<weighlog::Entry> &entries,
                               const std::vector<recordformat::Row> &record,
                               const QStringList &findings, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("WeighLogDialog"));
    setWindowTitle(QStringLiteral("过磅记录"));
    resize(860, 520);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(entries.empty() ? QStringLiteral("磅单 %1 没有过磅记录").arg(ticket)
                                               : QStringLiteral("磅单 %1 的过磅记录").arg(ticket),
                               this);
    caption->setObjectName(QStringLiteral("WeighLogCaption"));
    layout->addWidget(caption);

    std::vector<QStringList> weighings;
    for (const weighlog::Entry &e : entries)
        weighings.push_back({e.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), e.column,
                             e.oldValue, e.newValue, e.source, e.operatorName});
    table_ = addTable("WeighLogTable",
                      {QStringLiteral("时间"), QStringLiteral("项目"), QStringLiteral("原值"),
                       QStringLiteral("新值"), QStringLiteral("来源"), QStringLiteral("操作员")},
                      weighings);
    layout->addWidget(table_);

    if (!findings.isEmpty()) {
        // What the check of the record found stands above the record it is about.
        auto *found = new QLabel(QStringLiteral("记录校验发现：\n") + findings.join(u'\n'), this);
        found->setObjectName(QStringLiteral("RecordFindings"));
        found->setWordWrap(true);
        found->setStyleSheet(QStringLiteral("color: red"));
        layout->addWidget(found);
    }
    auto *recordCaption =
        new QLabel(record.empty() ? QStringLiteral("磅单 %1 没有变更记录").arg(ticket)
                                  : QStringLiteral("磅单 %1 的变更记录").arg(ticket),
                   this);
    recordCaption->setObjectName(QStringLiteral("RecordCaption"));
    layout->addWidget(recordCaption);
    // A change of many columns is one long line: it is wrapped, so that nothing of it, nor the
    // 来源 after it, is out of sight.
    constexpr int contentColumn = 5;
    std::vector<QStringList> rows;
    for (const recordformat::Row &row : record)
        rows.push_back({row.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), row.kind,
                        row.station, row.operatorName, row.version,
                        ticketrecord::readableContent(row.content), row.origin});
    recordTable_ = addTable("RecordTable",
                            {QStringLiteral("时间"), QStringLiteral("种类"), QStringLiteral("站名"),
                             QStringLiteral("操作员"), QStringLiteral("版本"),
                             QStringLiteral("内容"), QStringLiteral("来源")},
                            rows, contentColumn);
    layout->addWidget(recordTable_);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QTableWidget *WeighLogDialog::addTable(const char *name, const QStringList &titles,
                                       const std::vector<QStringList> &cells, int wrapped) {
    auto *table = new QTableWidget(int(cells.size()), int(titles.size()), this);
    table->setObjectName(QString::fromLatin1(name));
    table->setHorizontalHeaderLabels(titles);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->setVisible(false);
    for (int row = 0; row < int(cells.size()); ++row)
        for (int column = 0; column < titles.size(); ++column) {
            auto *item = new QTableWidgetItem(cells[std::size_t(row)].value(column));
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            table->setItem(row, column, item);
        }
    table->resizeColumnsToContents();
    if (wrapped < 0) {
        table->horizontalHeader()->setStretchLastSection(true);
    } else {
        table->horizontalHeader()->setSectionResizeMode(wrapped, QHeaderView::Stretch);
        table->setWordWrap(true);
        table->setTextElideMode(Qt::ElideNone);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    if (!cells.empty())
        table->scrollToBottom();  // the newest change is what the operator asks about
    return table;
}
