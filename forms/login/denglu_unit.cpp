/*
 * Asks for a user name and password and admits the user when a stored password matches.
 * Button1Click looks the name up, checks each row found, accepts the dialog and, on the first
 * success, has the main form created. Only then does it replace matching clear-text passwords by
 * hashes and test once whether the database can be written. The lookup and the password update
 * both work through the data module's SQLTransaction1.
 */
#include "forms/login/denglu_unit.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/datamodule.h"
#include "app/dialogs.h"
#include "app/handlers.h"
#include "app/password.h"
#include "app/startup.h"
#include "data/messages.h"
#include "data/statement.h"
#include "forms/common/qtdialogs.h"

Tdenglu_Form::Tdenglu_Form(TDataModule1 &dataModule, Dialogs &dialogs,
                           std::function<void()> createMainForm, QWidget *parent)
    : QDialog(parent),
      SQLQuery1(dataModule.SQLTransaction1),
      dataModule_(dataModule),
      dialogs_(dialogs),
      createMainForm_(std::move(createMainForm)) {
    setWindowTitle(QStringLiteral("登录"));
    setFixedSize(322, 172);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setGeometry(8, 0, 304, 102);
    Label1 = new QLabel(QStringLiteral("用户："), GroupBox1);
    Label1->setGeometry(16, 7 + 2, 36, 17);
    Edit1 = new QLineEdit(QStringLiteral("操作员"), GroupBox1);
    Edit1->setGeometry(62, 2 + 2, 218, 25);
    Label2 = new QLabel(QStringLiteral("口令："), GroupBox1);
    Label2->setGeometry(16, 48 + 2, 36, 17);
    Edit2 = new QLineEdit(GroupBox1);
    showAsterisks(Edit2);
    Edit2->setGeometry(62, 41 + 2, 218, 25);

    Button1 = new QPushButton(QStringLiteral("登录"), this);
    Button1->setGeometry(72, 120, 75, 25);
    Button2 = new QPushButton(QStringLiteral("退出"), this);
    Button2->setGeometry(184, 121, 75, 25);
    // Neither button answers Enter or Escape.
    for (QPushButton *b : {Button1, Button2}) {
        // Push buttons in a QDialog are auto-default, so Enter in a field would press one of them
        // if this were left on.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);

    SQLQuery1.setSql(QStringLiteral("select kouling from yonghu where mingcheng=:mc"));

    connect(Button1, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// QDialog would reject on Escape and press a default button on Enter. Swallowing these keys leaves
// the dialog open until a button is pressed or the window is closed.
void Tdenglu_Form::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return ||
        event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Tdenglu_Form::Button1Click() {
    // The lookup reads within this transaction, so none is started while it is inactive.
    if (!dataModule_.SQLTransaction1.isActive())
        return;
    // The SQL text is set once in the constructor; each attempt closes the query, binds the name
    // now typed and opens it again.
    SQLQuery1.close();
    SQLQuery1.setParam(QStringLiteral("mc"), Value(Edit1->text()));
    SQLQuery1.open();
    const int kouling = SQLQuery1.requireField(QStringLiteral("kouling"));
    QStringList plainMatches;
    // Closes the query whenever the function is left, also when a later step throws.
    struct CloseGuard {
        Query &q;
        ~CloseGuard() { q.close(); }
    } guard{SQLQuery1};
    // Each row of the name is checked by itself: a mismatch shows the message and moves on to the
    // next row, and a name without rows skips the loop.
    for (int row = 0; row < SQLQuery1.rowCount(); ++row) {
        const QString stored = SQLQuery1.valueAt(row, kouling).asText();
        if (!password::matches(stored, Edit2->text())) {
            dialogs_.messageBox(QStringLiteral("你输入的口令不正确！"), QStringLiteral("错误"),
                                Dialogs::WarningStyle);
            continue;
        }
        // Only collected here, so that no update runs while the rows are still being walked.
        if (!password::isHash(stored))
            plainMatches << stored;
        // accept() hides the dialog and sets its result but does not leave this function, so the
        // steps below still run.
        accept();
        if (!loggedIn_) {
            // Set before the call, so a second matching row does not create another main form.
            loggedIn_ = true;
            if (createMainForm_)
                createMainForm_();
        }
    }
    for (const QString &stored : plainMatches)
        upgradeStoredPassword(stored);
    if (loggedIn_ && !writeChecked_) {
        // Said now, not at the first save at the end of a shift.
        writeChecked_ = true;
        // An empty text means that no problem was found.
        const QString problem = databaseWriteProblem(dataModule_);
        if (!problem.isEmpty())
            dialogs_.messageBox(messages::databaseReadOnly(problem), QStringLiteral("错误"),
                                Dialogs::WarningStyle);
    }
}

void Tdenglu_Form::upgradeStoredPassword(const QString &stored) {
    // A password kept in the clear (a file made elsewhere) is replaced by its hash once it has
    // admitted its user. A file that cannot be written keeps it; the login stands either way.
    try {
        // Comparing with the old value limits the change to rows that still hold the password just
        // checked. The parameters are numbered in order of appearance: :kl is 1, :mc is 2, :old is
        // 3.
        Statement update(dataModule_.SQLite3Connection1,
                         QStringLiteral("update yonghu set kouling=:kl where mingcheng=:mc and "
                                        "coalesce(kouling, '')=:old"));
        update.bind(1, Value(password::hash(Edit2->text())));
        update.bind(2, Value(Edit1->text()));
        update.bind(3, Value(stored));
        update.execute();
        dataModule_.SQLTransaction1.commitRetaining();
    } catch (const Error &error) {
        qWarning("password not upgraded: %s", error.what());
    }
}

void Tdenglu_Form::Button2Click() {
    reject();
}
