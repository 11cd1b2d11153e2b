#pragma once

#include <QDialog>

#include "data/query.h"

class DBComboBox;
class DBEdit;
class Dialogs;
class QLabel;
class QPushButton;
class TDataModule1;

// "地磅通讯": edits the scale link settings, the first row of table tongxun.
//
// The constructor opens the row and throws the database layer's error when the table cannot be
// read. Show it with exec(); "确认" applies and commits and accepts the dialog, an error keeps it
// open after a message box under "错误"; closing it by the title bar stores nothing.
class Ttongxun_Form : public QDialog {
    Q_OBJECT

public:
    Ttongxun_Form(TDataModule1 &dataModule, Dialogs &dialogs, QWidget *parent = nullptr);
    ~Ttongxun_Form() override;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    DBEdit *DBEdit1, *DBEdit2, *DBEdit3, *DBEdit4, *DBEdit5, *DBEdit6;
    // The tolerance within which readings count as settled, in kilograms; empty means the
    // default. A file without the column shows the default and cannot change it.
    QLabel *Label8, *Label9;
    DBEdit *DBEdit7;
    DBComboBox *DBComboBox1;
    QPushButton *Button1;
    Query SQLQuery1;

    void Button1Click();

private:
    void FormCreate();

    TDataModule1 &dataModule_;
    Dialogs &dialogs_;
};
