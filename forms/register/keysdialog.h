#pragma once

#include <QDialog>

class QTableWidget;

// "帮助 → 快捷键": the register window's keys, one a row, as the window itself takes them.
class KeysDialog : public QDialog {
    Q_OBJECT

public:
    explicit KeysDialog(QWidget *parent = nullptr);

private:
    QTableWidget *table_;
};
