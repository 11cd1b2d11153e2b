#pragma once

#include <QDialog>
#include <vector>

#include "core/register/weighlog.h"

class QTableWidget;

// "过磅记录": the weighing log of one ticket, oldest first, read-only.
class WeighLogDialog : public QDialog {
    Q_OBJECT

public:
    WeighLogDialog(const QString &ticket, const std::vector<weighlog::Entry> &entries,
                   QWidget *parent = nullptr);

private:
    QTableWidget *table_;
};
