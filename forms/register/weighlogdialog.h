#pragma once

#include <QDialog>
#include <vector>

#include "core/record/recordformat.h"
#include "core/register/weighlog.h"

class QTableWidget;

// "过磅记录": the weighing log of one ticket, oldest first, read-only; under it the ticket's
// rows of the chained record, and what the check of the record found about the ticket.
class WeighLogDialog : public QDialog {
    Q_OBJECT

public:
    WeighLogDialog(const QString &ticket, const std::vector<weighlog::Entry> &entries,
                   QWidget *parent = nullptr)
        : WeighLogDialog(ticket, entries, {}, {}, parent) {}
    WeighLogDialog(const QString &ticket, const std::vector<weighlog::Entry> &entries,
                   const std::vector<recordformat::Row> &record, const QStringList &findings,
                   QWidget *parent = nullptr);

private:
    // A read-only table of `cells`, a row a line, the newest shown. The `wrapped` column, if
    // any, takes the width the others leave and wraps its text onto as many lines as it needs.
    QTableWidget *addTable(const char *name, const QStringList &titles,
                           const std::vector<QStringList> &cells, int wrapped = -1);

    QTableWidget *table_;
    QTableWidget *recordTable_;
};
