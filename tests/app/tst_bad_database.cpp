#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "core/startup.h"
#include "forms/common/dbgrid.h"
#include "forms/login/logindialog.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

// Database files the program did not expect: it reports the engine's text and keeps what it has.
class TestBadDatabase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fileThatIsNotADatabase();
    void readOnlyDatabaseKeepsTheEditPending();
    void lockedFileKeepsTheEditPending();
    void missingColumnIsReported();
    void readOnlyFolderIsReportedAtLogin();
    void newDatabaseIsReadableByItsOwnerOnly();

private:
    static bool typeRemark(RegisterWindow &form, const QString &text) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->setData(model->index(0, model->columnOfField(QStringLiteral("备注"))), text);
    }
};

void TestBadDatabase::fileThatIsNotADatabase() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("database.db"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    Database module;
    ScriptedDialogs dialogs;
    // Either start-up or the first login reports it; neither crashes.
    try {
        connectDatabase(module, path);
    } catch (const Error &error) {
        QVERIFY(error.text().contains(QStringLiteral("not a database")));
        return;
    }
    LoginDialog login(module, dialogs, [] {});
    child<QPushButton>(login, "Button1")->click();
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("not a database")));
    QVERIFY(!login.loggedIn());
}

void TestBadDatabase::readOnlyDatabaseKeepsTheEditPending() {
    // The engine refuses every write, as it does for a write-protected file (a test run as root
    // could still write to one).
    TestDatabase db;
    db.addTicket(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                 QStringLiteral("070000001"));
    db.inside(QStringLiteral("PRAGMA query_only = ON"));
    ScriptedDialogs dialogs;
    Clock clock;
    RegisterWindow form(db.database(), dialogs, clock);
    QVERIFY(typeRemark(form, QStringLiteral("x")));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("readonly database")));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Error);
    QVERIFY(form.tickets().hasPendingChanges());
}

void TestBadDatabase::lockedFileKeepsTheEditPending() {
    TestDatabase db;
    db.addTicket(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                 QStringLiteral("070000001"));
    ScriptedDialogs dialogs;
    Clock clock;
    RegisterWindow form(db.database(), dialogs, clock);
    QVERIFY(typeRemark(form, QStringLiteral("已付")));

    // Another program holds the file's write lock.
    sqlite3 *other = nullptr;
    QCOMPARE(sqlite3_open(db.path().toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("locked")));
    QVERIFY(form.tickets().hasPendingChanges() || db.transaction().hasUncommittedChanges());

    // Once it lets go, the same save writes the edit.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QCOMPARE(db.outside(QStringLiteral("SELECT 备注 FROM bangdan")),
             (QVariantList{QStringLiteral("已付")}));
}

void TestBadDatabase::missingColumnIsReported() {
    TestDatabase db;
    db.outside(QStringLiteral("ALTER TABLE bangdan DROP COLUMN 规格"));
    ScriptedDialogs dialogs;
    Clock clock;
    RegisterWindow form(db.database(), dialogs, clock);
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("no such column: 规格")));
    QVERIFY(!form.tickets().isActive());
    child<QPushButton>(form, "Button4")->click();
    child<QPushButton>(form, "Button1")->click();  // the add reports the closed list
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
}

void TestBadDatabase::readOnlyFolderIsReportedAtLogin() {
    if (geteuid() == 0)
        QSKIP("root writes to a read-only folder; the engine's refusal is tested in tst_login");
    TestDatabase db;
    QFile::setPermissions(db.dir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ScriptedDialogs dialogs;
    LoginDialog login(db.database(), dialogs, [] {});
    child<QPushButton>(login, "Button1")->click();
    QFile::setPermissions(db.dir(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QVERIFY(login.loggedIn());
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(dialogs.shown[0].text.startsWith(QStringLiteral("数据库文件不能写入")));
}

void TestBadDatabase::newDatabaseIsReadableByItsOwnerOnly() {
    // It holds the password hashes.
    TestDatabase db;
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(db.path()) & (ownerOnly | others), ownerOnly);
    // The program keeps the mode through its saves.
    db.addTicket(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                 QStringLiteral("070000001"));
    ScriptedDialogs dialogs;
    Clock clock;
    RegisterWindow form(db.database(), dialogs, clock);
    QVERIFY(typeRemark(form, QStringLiteral("x")));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(db.outside(QStringLiteral("SELECT 备注 FROM bangdan")),
             (QVariantList{QStringLiteral("x")}));
    QCOMPARE(QFile::permissions(db.path()) & (ownerOnly | others), ownerOnly);
}

QTEST_MAIN(TestBadDatabase)
#include "tst_bad_database.moc"
