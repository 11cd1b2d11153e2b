#pragma once

#include <QDialog>
#include <functional>

#include "data/query.h"

class Dialogs;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TDataModule1;

// The login dialog: admits a user of table yonghu by name and password.
class Tdenglu_Form : public QDialog {
    Q_OBJECT

public:
    // `createMainForm` makes the main window; it runs at most once, on the first success.
    Tdenglu_Form(TDataModule1 &dataModule, Dialogs &dialogs, std::function<void()> createMainForm,
                 QWidget *parent = nullptr);

    void Button1Click();
    void Button2Click();

    bool loggedIn() const { return loggedIn_; }

    QGroupBox *GroupBox1;
    QLabel *Label1;
    QLineEdit *Edit1;
    QLabel *Label2;
    QLineEdit *Edit2;
    QPushButton *Button1;
    QPushButton *Button2;
    Query SQLQuery1;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void upgradeStoredPassword(const QString &stored);

    TDataModule1 &dataModule_;
    Dialogs &dialogs_;
    std::function<void()> createMainForm_;
    bool loggedIn_ = false;
    bool writeChecked_ = false;
};
