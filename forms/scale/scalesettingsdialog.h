#pragma once

#include <QDialog>

#include "data/query.h"

class DBComboBox;
class DBEdit;
class Dialogs;
class QLabel;
class QPushButton;
class Database;

// "地磅通讯": edits the scale link settings, the first row of table tongxun.
//
// The constructor opens the row and throws the database layer's error when the table cannot be
// read. Show it with exec(); "确认" applies and commits and accepts the dialog, an error keeps it
// open after a message box under "错误"; closing it by the title bar stores nothing.
class ScaleSettingsDialog : public QDialog {
    Q_OBJECT

public:
    ScaleSettingsDialog(Database &database, Dialogs &dialogs, QWidget *parent = nullptr);

    // The settings row the controls edit.
    Query &settingsRow() { return settingsRow_; }

    void onConfirmClicked();

private:
    void load();

    QLabel *portLabel_, *baudRateLabel_, *dataBitsLabel_, *stopBitsLabel_, *parityLabel_,
        *modelLabel_, *unitLabel_;
    DBEdit *portEdit_, *baudRateEdit_, *dataBitsEdit_, *stopBitsEdit_, *parityEdit_, *modelEdit_;
    // The tolerance within which readings count as settled, in kilograms; empty means the
    // default. A file without the column shows the default and cannot change it.
    QLabel *toleranceLabel_, *toleranceUnitLabel_;
    DBEdit *toleranceEdit_;
    DBComboBox *unitBox_;
    QPushButton *confirmButton_;
    Query settingsRow_;

    Database &database_;
    Dialogs &dialogs_;
};
