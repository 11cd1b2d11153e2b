#pragma once

#include <QDialog>

#include "data/query.h"

class DBGrid;
class Dialogs;
class QComboBox;
class QLabel;
class QPushButton;
class TDataModule1;

// The lookup lists editor: the entries of one category of table xinxi, added, edited, deleted.
class Txinxi_Form : public QDialog {
    Q_OBJECT

public:
    Txinxi_Form(TDataModule1 &dataModule, Dialogs &dialogs, QWidget *parent = nullptr);
    ~Txinxi_Form() override;

    void ComboBox1Change();
    void Button1Click();
    void Button2Click();
    void Button3Click();

    QWidget *Panel2;
    QLabel *Label1;
    QComboBox *ComboBox1;
    DBGrid *DBGrid1;
    QWidget *Panel1;
    QPushButton *Button1;
    QPushButton *Button3;
    QPushButton *Button2;
    Query SQLQuery1;

private:
    TDataModule1 &dataModule_;
    Dialogs &dialogs_;
};
