/*
 * Runs the login form Tdenglu_Form against users written to a test database, and checks which
 * password is accepted, what is shown and whether the main window would open. The form gets a
 * callback for a successful login; the tests count its calls instead of opening a window. Data
 * flows from the yonghu table and the two edits through a click on Button1 to the callback, the
 * recorded messages and loggedIn(). The last tests cover leaving without a login, the database
 * path and a database without tables.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "app/password.h"
#include "app/startup.h"
#include "forms/login/denglu_unit.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

class TestLogin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void login_data();
    void login();
    void plainPasswordIsReplacedByItsHash();
    void exitEndsWithoutMainWindow();
    void startupOpensDatabaseInWorkingDirectory();
    void missingTableIsReportedAndDialogStays();
};

// clang-format off
void TestLogin::login_data() {
    QTest::addColumn<QVariantList>("stored");  // kouling of each row of the typed user
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("admitted");

    const QVariant hashed(password::hash(QStringLiteral("Abc")));
    // Only the exact text fits a hash: another case or one trailing space is refused with one
    // message.
    QTest::newRow("hash, right") << QVariantList{hashed} << "Abc" << 0 << true;
    QTest::newRow("hash, other case") << QVariantList{hashed} << "abc" << 1 << false;
    QTest::newRow("hash, trailing space") << QVariantList{hashed} << "Abc " << 1 << false;
    QTest::newRow("hashed empty, empty field")
        << QVariantList{QVariant(password::hash(QString()))} << "" << 0 << true;
    // A null kouling behaves like an empty password: the empty field is admitted and "x" is
    // refused.
    QTest::newRow("null, empty field") << QVariantList{QVariant()} << "" << 0 << true;
    QTest::newRow("null, typed") << QVariantList{QVariant()} << "x" << 1 << false;
    QTest::newRow("plain, right") << QVariantList{QStringLiteral("Abc")} << "Abc" << 0 << true;
    QTest::newRow("plain, other case") << QVariantList{QStringLiteral("Abc")} << "ABC" << 1 << false;
    // Without a record there is nothing to compare, so the login is refused without a message.
    QTest::newRow("unknown name") << QVariantList{} << "Abc" << 0 << false;
    // The records are compared one by one: "x" does not fit "Abc" and gives one message, then the
    // hash fits and admits the user.
    QTest::newRow("two rows, one right") << QVariantList{QStringLiteral("x"), hashed} << "Abc" << 1 << true;
    // Two fitting records must still open the main window once, as login() expects exactly one
    // call.
    QTest::newRow("two rows, both right") << QVariantList{hashed, QStringLiteral("Abc")} << "Abc" << 0 << true;
}
// clang-format on

void TestLogin::login() {
    QFETCH(QVariantList, stored);
    QFETCH(QString, typed);
    QFETCH(int, messages);
    QFETCH(bool, admitted);

    TestDatabase db;
    // All values go in under the one name typed below; an empty list inserts nothing and so makes
    // the name unknown.
    for (const QVariant &kouling : stored)
        db.outside(QStringLiteral("INSERT INTO yonghu VALUES ('张三', ?)"), {kouling});
    ScriptedDialogs dialogs;
    int mainForms = 0;
    Tdenglu_Form form(db.dataModule(), dialogs, [&] { ++mainForms; });
    form.show();
    form.Edit1->setText(QStringLiteral("张三"));
    form.Edit2->setText(typed);
    form.Button1->click();

    QCOMPARE(dialogs.count(QStringLiteral("message")), messages);
    // Goes over whatever was shown, so a box of any other kind fails here even if the message
    // count is right.
    for (const auto &shown : dialogs.shown) {
        QCOMPARE(shown.text, QStringLiteral("你输入的口令不正确！"));
        QCOMPARE(shown.caption, QStringLiteral("错误"));
        QCOMPARE(shown.style, 48);
    }
    QCOMPARE(mainForms, admitted ? 1 : 0);
    QCOMPARE(form.loggedIn(), admitted);
    // A successful login hides the form, and a refused one leaves it open for another try.
    QCOMPARE(form.isVisible(), !admitted);
    QCOMPARE(form.Edit2->text(), typed);  // never cleared
}

void TestLogin::plainPasswordIsReplacedByItsHash() {
    TestDatabase db;
    // Removes the rows the test database starts with, so the SELECT below can find only the record
    // inserted here.
    db.outside(QStringLiteral("DELETE FROM yonghu"));
    db.outside(QStringLiteral("INSERT INTO yonghu VALUES ('操作员', 'Secret')"));
    ScriptedDialogs dialogs;
    Tdenglu_Form form(db.dataModule(), dialogs, [] {});
    // Edit1 is left alone, as the form opens with 操作员 already filled in.
    form.Edit2->setText(QStringLiteral("Secret"));
    form.Button1->click();
    QVERIFY(form.loggedIn());
    const QString stored =
        db.outside(QStringLiteral("SELECT kouling FROM yonghu")).value(0).toString();
    QVERIFY(password::isHash(stored));
    QVERIFY(password::matches(stored, QStringLiteral("Secret")));
    // The hash has to come from the text as typed, so a lower-case s no longer fits.
    QVERIFY(!password::matches(stored, QStringLiteral("secret")));
}

void TestLogin::exitEndsWithoutMainWindow() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    int mainForms = 0;
    Tdenglu_Form form(db.dataModule(), dialogs, [&] { ++mainForms; });
    QCOMPARE(form.Edit1->text(), QStringLiteral("操作员"));
    QCOMPARE(form.Edit2->echoMode(), QLineEdit::Password);
    // exec() blocks, so the click is queued beforehand and delivered once the dialog's loop runs.
    QTimer::singleShot(0, form.Button2, &QPushButton::click);
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(mainForms, 0);
}

void TestLogin::startupOpensDatabaseInWorkingDirectory() {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString path = databasePath();
    // Restored before the comparison, which returns early on failure; the tests that follow would
    // otherwise run in a directory about to be deleted.
    QDir::setCurrent(previous);
    QCOMPARE(path, QDir::toNativeSeparators(dir.filePath(QStringLiteral("database.db"))));

    // A missing file is made, empty: the first login then finds no table yonghu.
    TDataModule1 module;
    connectDatabase(module, path);
    QVERIFY(module.SQLTransaction1.isActive());
    QVERIFY(QFileInfo::exists(path));
}

void TestLogin::missingTableIsReportedAndDialogStays() {
    QTemporaryDir dir;
    TDataModule1 module;
    // Connecting makes an empty database file here, so the missing table shows up only when the
    // login queries it.
    connectDatabase(module, dir.filePath(QStringLiteral("database.db")));
    ScriptedDialogs dialogs;
    int mainForms = 0;
    Tdenglu_Form form(module, dialogs, [&] { ++mainForms; });
    form.show();
    form.Button1->click();
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    // The database engine's own wording has to reach the operator, as it names the missing table.
    QVERIFY(dialogs.texts().first().contains(QStringLiteral("no such table: yonghu")));
    QVERIFY(form.isVisible());
    QCOMPARE(mainForms, 0);
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
