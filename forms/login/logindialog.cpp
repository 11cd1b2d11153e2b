/*
 * Asks for a user name and password in a fixed-size window and lets the user in when checkLogin
 * reports a match. A click on 登录 runs onLoginClicked, which either warns and leaves the window
 * open, or accepts the dialog, records the name and makes the main window. The flags loggedIn_ and
 * writeChecked_ keep the steps after the first success from running twice.
 */
#include "forms/login/logindialog.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/account/login.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/guarded.h"
#include "core/startup.h"
#include "forms/common/qtdialogs.h"

LoginDialog::LoginDialog(Database &database, Dialogs &dialogs,
                         std::function<void()> createMainWindow, QWidget *parent)
    : QDialog(parent),
      database_(database),
      dialogs_(dialogs),
      createMainWindow_(std::move(createMainWindow)) {
    setWindowTitle(QStringLiteral("登录"));
    setFixedSize(322, 172);
    // setWindowFlags replaces the whole set and hides a window already shown, so the hints are
    // given together, before the first show.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    credentialsBox_ = new QGroupBox(this);
    // findChild and style sheets match these object names, which differ from the member names:
    // credentialsBox_ is found as GroupBox1.
    credentialsBox_->setObjectName(QStringLiteral("GroupBox1"));
    credentialsBox_->setGeometry(8, 0, 304, 102);
    userLabel_ = new QLabel(QStringLiteral("用户："), credentialsBox_);
    userLabel_->setObjectName(QStringLiteral("Label1"));
    userLabel_->setGeometry(16, 7 + 2, 36, 17);
    userEdit_ = new QLineEdit(QStringLiteral("操作员"), credentialsBox_);
    userEdit_->setObjectName(QStringLiteral("Edit1"));
    userEdit_->setGeometry(62, 2 + 2, 218, 25);
    passwordLabel_ = new QLabel(QStringLiteral("口令："), credentialsBox_);
    passwordLabel_->setObjectName(QStringLiteral("Label2"));
    passwordLabel_->setGeometry(16, 48 + 2, 36, 17);
    passwordEdit_ = new QLineEdit(credentialsBox_);
    passwordEdit_->setObjectName(QStringLiteral("Edit2"));
    showAsterisks(passwordEdit_);
    passwordEdit_->setGeometry(62, 41 + 2, 218, 25);

    loginButton_ = new QPushButton(QStringLiteral("登录"), this);
    loginButton_->setObjectName(QStringLiteral("Button1"));
    loginButton_->setGeometry(72, 120, 75, 25);
    quitButton_ = new QPushButton(QStringLiteral("退出"), this);
    quitButton_->setObjectName(QStringLiteral("Button2"));
    quitButton_->setGeometry(184, 121, 75, 25);
    // Neither button answers Enter or Escape.
    for (QPushButton *b : {loginButton_, quitButton_}) {
        // Buttons in a QDialog are auto-default from the start, so Enter in an edit field would
        // press one of them.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setTabOrder(userEdit_, passwordEdit_);
    setTabOrder(passwordEdit_, loginButton_);
    setTabOrder(loginButton_, quitButton_);

    connect(loginButton_, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { onLoginClicked(); }); });
    connect(quitButton_, &QPushButton::clicked, this, [this] { onQuitClicked(); });
}

void LoginDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        // QDialog itself would close on Escape and click a default button on Enter. Accepting the
        // event also keeps it from going on to the parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LoginDialog::onLoginClicked() {
    if (!database_.transaction().isActive())
        return;
    checkLogin(database_, userEdit_->text(), passwordEdit_->text(), [this](bool matched) {
        if (!matched) {
            dialogs_.messageBox(QStringLiteral("你输入的口令不正确！"), QStringLiteral("错误"),
                                MessageStyle::Warning);
            return;
        }
        accept();
        // The flag and the name are set before the callback runs, so a main window that throws
        // while being made is not tried again, and the callback can already read userName().
        if (!loggedIn_) {
            loggedIn_ = true;
            userName_ = userEdit_->text();
            if (createMainWindow_)
                createMainWindow_();
        }
    });
    if (loggedIn_ && !writeChecked_) {
        // Said now, not at the first save at the end of a shift.
        writeChecked_ = true;
        // An empty text means there is nothing to report. The flag is already set, so the check is
        // not repeated even if it throws.
        const QString problem = databaseWriteProblem(database_);
        if (!problem.isEmpty())
            dialogs_.messageBox(problem, QStringLiteral("错误"), MessageStyle::Warning);
    }
}

void LoginDialog::onQuitClicked() {
    reject();
}
