#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/account/password.h"
#include "core/site/station.h"
#include "core/startup.h"
#include "forms/login/logindialog.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

class TestLoginDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void login_data();
    void login();
    void plainPasswordIsReplacedByItsHash_data();
    void plainPasswordIsReplacedByItsHash();
    void costlyHashIsRefusedAtOnce();
    void costlySecondRecordLeavesTheLoginAlone();
    void malformedHashIsAPlainText();
    void readOnlyDatabaseIsReportedAtLogin();
    void exitEndsWithoutMainWindow();
    void startupOpensDatabaseInWorkingDirectory();
    void missingTableIsReportedAndDialogStays();
};

// clang-format off
void TestLoginDialog::login_data() {
    QTest::addColumn<QVariantList>("stored");  // kouling of each row of the typed user
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("messages");
    QTest::addColumn<bool>("admitted");

    // Hashed once and shared by the rows below, since a password hash is costly to compute by
    // design.
    const QVariant hashed(password::hash(QStringLiteral("Abc")));
    QTest::newRow("hash, right") << QVariantList{hashed} << "Abc" << 0 << true;
    QTest::newRow("hash, other case") << QVariantList{hashed} << "abc" << 1 << false;
    QTest::newRow("hash, trailing space") << QVariantList{hashed} << "Abc " << 1 << false;
    QTest::newRow("hashed empty, empty field")
        << QVariantList{QVariant(password::hash(QString()))} << "" << 0 << true;
    // A null kouling counts as an empty password, so an empty field fits it and any typed text
    // does not.
    QTest::newRow("null, empty field") << QVariantList{QVariant()} << "" << 0 << true;
    QTest::newRow("null, typed") << QVariantList{QVariant()} << "x" << 1 << false;
    QTest::newRow("plain, right") << QVariantList{QStringLiteral("Abc")} << "Abc" << 0 << true;
    QTest::newRow("plain, other case") << QVariantList{QStringLiteral("Abc")} << "ABC" << 1 << false;
    // No record, no comparison: the login is refused but no message appears.
    QTest::newRow("unknown name") << QVariantList{} << "Abc" << 0 << false;
    // The message count follows the records: "x" against "Abc" gives one message, and the hash
    // after it still admits the user.
    QTest::newRow("two rows, one right") << QVariantList{QStringLiteral("x"), hashed} << "Abc" << 1 << true;
    // Both records fit, yet the callback must run once only, which login() checks through
    // mainForms.
    QTest::newRow("two rows, both right") << QVariantList{hashed, QStringLiteral("Abc")} << "Abc" << 0 << true;
}
// clang-format on

void TestLoginDialog::login() {
    QFETCH(QVariantList, stored);
    QFETCH(QString, typed);
    QFETCH(int, messages);
    QFETCH(bool, admitted);

    TestDatabase db;
    // One row for each stored value, all under the name typed below; an empty list leaves that
    // name unknown.
    for (const QVariant &kouling : stored)
        db.outside(QStringLiteral("INSERT INTO yonghu VALUES ('张三', ?)"), {kouling});
    ScriptedDialogs dialogs;
    int mainForms = 0;
    LoginDialog form(db.database(), dialogs, [&] { ++mainForms; });
    form.show();
    // Widgets are found by object name, so renaming one in the dialog breaks these lookups.
    child<QLineEdit>(form, "Edit1")->setText(QStringLiteral("张三"));
    child<QLineEdit>(form, "Edit2")->setText(typed);
    child<QPushButton>(form, "Button1")->click();

    QCOMPARE(dialogs.count(QStringLiteral("message")), messages);
    // Checks each recorded box, so an error or a write warning would fail here and not pass as a
    // wrong password.
    for (const auto &shown : dialogs.shown) {
        QCOMPARE(shown.text, QStringLiteral("你输入的口令不正确！"));
        QCOMPARE(shown.caption, QStringLiteral("错误"));
        QCOMPARE(shown.style, MessageStyle::Warning);
    }
    QCOMPARE(mainForms, admitted ? 1 : 0);
    QCOMPARE(form.loggedIn(), admitted);
    QCOMPARE(form.isVisible(), !admitted);
    QCOMPARE(child<QLineEdit>(form, "Edit2")->text(), typed);  // never cleared
}

void TestLoginDialog::plainPasswordIsReplacedByItsHash_data() {
    QTest::addColumn<QString>("declared");  // the users' table made anew so, when named
    QTest::newRow("a new file") << QString();
    // The engine never held a text to its declared width: the hash fits there too.
    QTest::newRow("a file of earlier versions")
        << QStringLiteral("CREATE TABLE yonghu (mingcheng VARCHAR(20), kouling VARCHAR(30))");
}

void TestLoginDialog::plainPasswordIsReplacedByItsHash() {
    QFETCH(QString, declared);
    TestDatabase db;
    if (!declared.isEmpty()) {
        db.outside(QStringLiteral("DROP TABLE yonghu"));
        db.outside(declared);
    }
    db.outside(QStringLiteral("DELETE FROM yonghu"));
    db.outside(QStringLiteral("INSERT INTO yonghu VALUES ('操作员', 'Secret')"));
    ScriptedDialogs dialogs;
    LoginDialog form(db.database(), dialogs, [] {});
    child<QLineEdit>(form, "Edit2")->setText(QStringLiteral("Secret"));
    child<QPushButton>(form, "Button1")->click();
    QVERIFY(form.loggedIn());
    const QString stored =
        db.outside(QStringLiteral("SELECT kouling FROM yonghu")).value(0).toString();
    QVERIFY(password::isHash(stored));
    QVERIFY(password::matches(stored, QStringLiteral("Secret")));
    QVERIFY(!password::matches(stored, QStringLiteral("secret")));
}

void TestLoginDialog::costlyHashIsRefusedAtOnce() {
    // A hash that asks for 4 GB of memory: checking it would hang the login for minutes.
    QString inflated = password::hash(QStringLiteral("Abc"));
    // The m field of an Argon2 hash is its memory in KiB: 4194304 / 1024 / 1024 = 4 GiB. The other
    // fields stay as they were, so the text still reads as a hash and the cost alone decides.
    inflated.replace(QRegularExpression(QStringLiteral("m=\\d+")), QStringLiteral("m=4194304"));
    TestDatabase db;
    db.outside(QStringLiteral("UPDATE yonghu SET kouling=?"), {inflated});
    ScriptedDialogs dialogs;
    LoginDialog form(db.database(), dialogs, [] {});
    // This is the very password the hash was made from, so the refusal cannot be put down to a
    // wrong one.
    child<QLineEdit>(form, "Edit2")->setText(QStringLiteral("Abc"));
    child<QPushButton>(form, "Button1")->click();
    QVERIFY(!form.loggedIn());
    // Reported as an error that gives the reason, not as the warning for a wrong password.
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    QVERIFY(dialogs.texts().first().contains(QStringLiteral("计算量过大")));
}

// A second record of the user with an inflated hash (another tool, or tampering) matches
// nothing: the record that admits the user still does, and the write check still runs.
void TestLoginDialog::costlySecondRecordLeavesTheLoginAlone() {
    QString inflated = password::hash(QStringLiteral("Abc"));
    inflated.replace(QRegularExpression(QStringLiteral("m=\\d+")), QStringLiteral("m=4194304"));
    TestDatabase db;
    db.outside(QStringLiteral("INSERT INTO yonghu (mingcheng, kouling) VALUES ('操作员', ?)"),
               {inflated});
    // Makes this connection refuse writes, so the warning expected below proves that the write
    // check ran after the login.
    db.inside(QStringLiteral("PRAGMA query_only = ON"));
    ScriptedDialogs dialogs;
    LoginDialog form(db.database(), dialogs, [] {});
    // Nothing is typed: the preset user has a record that accepts the empty field, and that record
    // has to admit him beside the costly one.
    child<QPushButton>(form, "Button1")->click();
    QVERIFY(form.loggedIn());
    QCOMPARE(dialogs.count(QStringLiteral("error")), 0);
    // A single text in all: had the costly record been reported too, as an error or as a wrong
    // password, there would be two.
    QCOMPARE(dialogs.texts().size(), 1);
    QVERIFY2(dialogs.texts().first().startsWith(QStringLiteral("数据库文件不能写入")),
             qPrintable(dialogs.texts().first()));
    db.inside(QStringLiteral("PRAGMA query_only = OFF"));
}

void TestLoginDialog::malformedHashIsAPlainText() {
    // Starts like an Argon2 hash but lacks its parameters, salt and digest.
    const QString odd = QStringLiteral("$argon2id$not-a-hash");
    QVERIFY(!password::isHash(odd));
    TestDatabase db;
    db.outside(QStringLiteral("UPDATE yonghu SET kouling=?"), {odd});
    ScriptedDialogs dialogs;
    LoginDialog form(db.database(), dialogs, [] {});
    // As the stored text is no hash, it is compared as a plain password, and typing exactly the
    // same characters admits the user.
    child<QLineEdit>(form, "Edit2")->setText(odd);
    child<QPushButton>(form, "Button1")->click();
    QVERIFY(form.loggedIn());
    QVERIFY(dialogs.shown.empty());
}

void TestLoginDialog::readOnlyDatabaseIsReportedAtLogin() {
    TestDatabase db;
    // The engine refuses every write, as for a write-protected file (root could still write to
    // one, so the file's mode alone would show nothing in a test run as root).
    db.inside(QStringLiteral("PRAGMA query_only = ON"));
    ScriptedDialogs dialogs;
    int mainForms = 0;
    LoginDialog form(db.database(), dialogs, [&] { ++mainForms; });
    child<QPushButton>(form, "Button1")->click();
    // The user is let in although nothing can be written; the message informs him and does not bar
    // the way.
    QCOMPARE(mainForms, 1);
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(dialogs.shown[0].text.startsWith(QStringLiteral("数据库文件不能写入")));
    // The engine's own reason is part of the message, behind the program's sentence.
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("readonly")));
    QCOMPARE(dialogs.shown[0].caption, QStringLiteral("错误"));
    // Nothing of the check is left behind, and the transaction holds no lock.
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE "
                                       "'%probe%'")),
             QVariantList{QStringLiteral("0")});
    // The check must leave the transaction usable, as the program goes on working in it.
    QVERIFY(db.transaction().isActive());

    // A writable file says nothing.
    db.inside(QStringLiteral("PRAGMA query_only = OFF"));
    // A recorder of its own, so the warning already collected in `dialogs` cannot be mistaken for
    // a new one.
    ScriptedDialogs quiet;
    LoginDialog again(db.database(), quiet, [] {});
    child<QPushButton>(again, "Button1")->click();
    QVERIFY(again.loggedIn());
    QVERIFY(quiet.shown.empty());
}

void TestLoginDialog::exitEndsWithoutMainWindow() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    int mainForms = 0;
    LoginDialog form(db.database(), dialogs, [&] { ++mainForms; });
    QCOMPARE(child<QLineEdit>(form, "Edit1")->text(), QStringLiteral("操作员"));
    QCOMPARE(child<QLineEdit>(form, "Edit2")->echoMode(), QLineEdit::Password);
    // Queued before exec(), which blocks; the click arrives once the dialog's own event loop runs.
    QTimer::singleShot(0, child<QPushButton>(form, "Button2"), &QPushButton::click);
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(mainForms, 0);
}

void TestLoginDialog::startupOpensDatabaseInWorkingDirectory() {
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString path = databasePath();
    // Put back before any further check can return early, so later tests do not run in a directory
    // that is about to be removed.
    QDir::setCurrent(previous);
    QCOMPARE(path, QDir::toNativeSeparators(dir.filePath(QStringLiteral("database.db"))));

    // A missing file is not made: the operator is told that the register was not found there
    // and how a new one is made.
    Database module;
    try {
        connectDatabase(module, path);
        QFAIL("started without a register");
    } catch (const StationError &error) {
        // The text must name both the path that was tried and the command that makes a new
        // register, so the operator can act on it.
        QVERIFY2(error.text().contains(path), qPrintable(error.text()));
        QVERIFY2(error.text().contains(QStringLiteral("bangdan-db create")),
                 qPrintable(error.text()));
    }
    // The refused start must leave no open connection behind.
    QVERIFY(!module.connection().isConnected());
    // SQLite by default creates a missing database file, so its absence is checked separately from
    // the exception.
    QVERIFY(!QFileInfo::exists(path));
}

void TestLoginDialog::missingTableIsReportedAndDialogStays() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("database.db"));
    {
        // A database file, though not the program's.
        Connection other;
        other.setDatabaseName(path);
        other.open();
        other.execute(QStringLiteral("CREATE TABLE other (x)"));
    }
    Database module;
    connectDatabase(module, path);
    ScriptedDialogs dialogs;
    int mainForms = 0;
    LoginDialog form(module, dialogs, [&] { ++mainForms; });
    form.show();
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    QVERIFY(dialogs.texts().first().contains(QStringLiteral("no such table: yonghu")));
    QVERIFY(form.isVisible());
    QCOMPARE(mainForms, 0);
    // The failed read left no lock behind: another program writes the file while the dialog
    // waits for the operator.
    Connection writer;
    writer.setDatabaseName(path);
    writer.open();
    writer.execute(QStringLiteral("INSERT INTO other VALUES (1)"));
}

QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
