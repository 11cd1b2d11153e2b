#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "core/startup.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(9, 0, 0));
}

// What start-up adds to a database file: the weighing log's table, and the day's backup.
// The day's copy at start, waited for: it runs on a thread of its own.
void backUpAtStart(const QString &path, const Clock &clock, Dialogs &dialogs) {
    const std::unique_ptr<DailyBackupJob> job = runStartupBackup(path, clock, dialogs);
    QVERIFY(job);
    QSignalSpy done(job.get(), &DailyBackupJob::finished);
    QVERIFY(done.wait(60000));
}

class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newDatabaseHasTheLog();
    void logTableAddedToAnOlderFile_data();
    void logTableAddedToAnOlderFile();
    void dailyBackupOncePerDay();
    void failedDailyBackupIsSaidOnce();

private:
    static QStringList autoBackups(const TestDatabase &db) {
        return QDir(QDir(db.dir()).filePath(QStringLiteral("backup")))
            .entryList({QStringLiteral("database-auto-*.db")});
    }
};

void TestStartup::newDatabaseHasTheLog() {
    TestDatabase db;  // made as "bangdan-db create" makes one
    QCOMPARE(
        db.outside(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'guobang_log'")),
        QVariantList{QStringLiteral("1")});
}

// clang-format off
void TestStartup::logTableAddedToAnOlderFile_data() {
    QTest::addColumn<bool>("locked");  // another program holds the file during start-up
    QTest::newRow("writable") << false;
    QTest::newRow("locked by another program") << true;
}
// clang-format on

void TestStartup::logTableAddedToAnOlderFile() {
    QFETCH(bool, locked);
    TestDatabase db;
    db.connection().close();
    // A file made before there was a log.
    db.outside(QStringLiteral("DROP TABLE guobang_log"));
    db.addTicket(QStringLiteral("20251213070000001"), {{QStringLiteral("毛重"), 30}});
    const QString schemaSql = QStringLiteral(
        "SELECT group_concat(name || ':' || sql, ';') FROM (SELECT name, sql FROM sqlite_master "
        "WHERE tbl_name <> 'guobang_log' ORDER BY name)");
    const QVariantList schema = db.outside(schemaSql);

    sqlite3 *other = nullptr;
    if (locked) {
        QCOMPARE(sqlite3_open(db.path().toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    connectDatabase(db.database(), db.path());  // starts as before, whatever the file allows
    QVERIFY(db.transaction().isActive());
    if (other) {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    const QString hasLog = QStringLiteral(
        "SELECT count(*) FROM sqlite_master WHERE name IN ('guobang_log', 'guobang_log_票号')");
    QCOMPARE(db.outside(hasLog), QVariantList{locked ? QStringLiteral("0") : QStringLiteral("2")});
    QCOMPARE(db.outside(schemaSql), schema);  // nothing else of the file changed

    // The tickets are there and a weight is saved with its record either way.
    ScriptedDialogs dialogs;
    Clock clock;
    clock.setFixed(fixedNow);
    RegisterWindow form(db.database(), dialogs, clock);
    QCOMPARE(form.tickets().rowCount(), 1);
    QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
    QVERIFY(model->setData(model->index(0, model->columnOfField(QStringLiteral("毛重"))),
                           QStringLiteral("31")));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    QCOMPARE(db.outside(QStringLiteral("SELECT 旧值 || '>' || 新值 FROM guobang_log")),
             QVariantList{QStringLiteral("30>31")});
}

void TestStartup::dailyBackupOncePerDay() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    Clock clock;
    clock.setFixed(fixedNow);
    backUpAtStart(db.path(), clock, dialogs);
    QCOMPARE(autoBackups(db), QStringList{QStringLiteral("database-auto-20251213-090000.db")});
    clock.setFixed(fixedNow.addSecs(3600));  // started again the same day
    backUpAtStart(db.path(), clock, dialogs);
    QCOMPARE(autoBackups(db).size(), 1);
    clock.setFixed(fixedNow.addDays(1));
    backUpAtStart(db.path(), clock, dialogs);
    QCOMPARE(autoBackups(db).size(), 2);
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestStartup::failedDailyBackupIsSaidOnce() {
    TestDatabase db;
    // A file where the backup folder would go.
    QFile blocker(QDir(db.dir()).filePath(QStringLiteral("backup")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScriptedDialogs dialogs;
    Clock clock;
    clock.setFixed(fixedNow);
    backUpAtStart(db.path(), clock, dialogs);
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(dialogs.shown[0].text.startsWith(QStringLiteral("自动备份失败")));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Warning);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
