#pragma once

#include <QDialog>
#include <functional>

class Dialogs;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Database;

// The login dialog: admits a user of table yonghu by name and password.
class LoginDialog : public QDialog {
    Q_OBJECT

public:
    // `createMainWindow` makes the main window; it runs at most once, on the first success.
    LoginDialog(Database &database, Dialogs &dialogs, std::function<void()> createMainWindow,
                QWidget *parent = nullptr);

    void onLoginClicked();
    void onQuitClicked();

    bool loggedIn() const { return loggedIn_; }
    // The name the user logged in with; empty before.
    const QString &userName() const { return userName_; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QGroupBox *credentialsBox_;
    QLabel *userLabel_;
    QLineEdit *userEdit_;
    QLabel *passwordLabel_;
    QLineEdit *passwordEdit_;
    QPushButton *loginButton_;
    QPushButton *quitButton_;

    Database &database_;
    Dialogs &dialogs_;
    std::function<void()> createMainWindow_;
    bool loggedIn_ = false;
    QString userName_;
    bool writeChecked_ = false;
};
