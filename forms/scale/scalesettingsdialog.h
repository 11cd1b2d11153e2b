#pragma once

#include <QDialog>
#include <QPointer>

#include "data/query.h"

class DBComboBox;
class DBEdit;
class DBListComboBox;
class ScaleTestDialog;
class Dialogs;
class QCheckBox;
class QLabel;
class QPushButton;
class Database;

// "地磅通讯": edits the scale link settings, the first row of table tongxun. The model code is
// picked from the formats the reader knows (stored as its number, as always); "测试" listens to
// the indicator with the settings as edited, before they are stored.
//
// The constructor opens the row and throws the database layer's error when the table cannot be
// read. Show it with exec(); "确认" applies and commits and accepts the dialog, an error keeps it
// open after a message box under "错误"; closing it by the title bar stores nothing.
class ScaleSettingsDialog : public QDialog {
    Q_OBJECT

public:
    ScaleSettingsDialog(Database &database, Dialogs &dialogs, QWidget *parent = nullptr);
    // Who is signed in: a changed setting's record names them.
    void setOperatorName(const QString &name) { operatorName_ = name; }

    // The settings row the controls edit.
    Query &settingsRow() { return settingsRow_; }

    void onConfirmClicked();
    // Opens the test view (window-modal) with the settings as edited; a value that cannot be
    // taken is reported under "错误" and opens nothing.
    void onTestClicked();
    // The open test view; none before "测试" or once it has closed.
    ScaleTestDialog *testDialog() const;

private:
    void load();
    // Writes every control's text into the row (not yet stored).
    void updateRecords();

    QLabel *portLabel_, *baudRateLabel_, *dataBitsLabel_, *stopBitsLabel_, *parityLabel_,
        *modelLabel_, *unitLabel_;
    DBEdit *portEdit_, *baudRateEdit_, *dataBitsEdit_, *stopBitsEdit_, *parityEdit_;
    DBListComboBox *modelBox_;
    // A number of the settings that older files lack: empty means the default, and a file
    // without the column shows the default and cannot change it.
    struct OptionalSetting {
        QLabel *label = nullptr;  // its text is the column's name
        DBEdit *edit = nullptr;
        QLabel *unit = nullptr;
    };
    OptionalSetting optionalSetting(const QString &column, int top, const QString &defaultText,
                                    const QString &unit, const QString &pattern);
    // The tolerance within which readings count as settled, in kilograms.
    OptionalSetting tolerance_;
    // Below this weight, in tonnes, a confirmed weight asks before it is written.
    OptionalSetting floor_;
    DBComboBox *unitBox_;
    QPushButton *confirmButton_;
    QPushButton *testButton_;
    // "完成称重后自动打印", below the buttons.
    QCheckBox *printAfterWeighingBox_;
    QPointer<ScaleTestDialog> testDialog_;
    Query settingsRow_;

    Database &database_;
    QString operatorName_;
    Dialogs &dialogs_;
};
