#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>

#include "core/backup/backup.h"
#include "core/clock.h"
#include "core/register/ticketregister.h"
#include "core/scale/scalesettings.h"
#include "core/site/station.h"
#include "core/startup.h"
#include "data/errors.h"
#include "data/statement.h"
#include "forms/common/dbcontrols.h"
#include "forms/scale/scalesettingsdialog.h"
#include "pgserver.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

// A second program of the site: its own connection to the server, under a station name.
struct StationProgram {
    explicit StationProgram(const QString &station) { database.setStation(station); }
    ~StationProgram() { database.connection().close(); }
    Database database;
};

QString portOf(Database &database) {
    const std::optional<ScaleSettings> settings = readScaleSettings(database);
    return settings ? settings->portName : QStringLiteral("<no row>");
}

}  // namespace

// Several stations on one register on a server: each under its own name, with its own scale
// settings; the register file of a single PC is as it was.
class TestStations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstStartCopiesTheSiteTemplate();
    void stationsKeepTheirOwnPort();
    void siteWithoutTemplateGivesAnEmptyRow();
    void fileKeepsItsOneRow();
    void sameStationNameIsRefused();
    void stationNameIsHeldAgainAfterARestart();
    void nameTakenDuringAnOutageStopsSaving();
    void ticketHeldByAnotherSaveIsTold();
    void serverWithoutSchemaNamesMigrate();
    void readOnlySignInIsSaidAtLogin();
    void fileOnlyWorkIsNotDoneOnAServer();
};

void TestStations::firstStartCopiesTheSiteTemplate() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    const QString columns = QStringLiteral(
        "SELECT coalesce(站名, '<template>') || '|' || 端口 || '|' || 波特率 || '|' || 载波位 || "
        "'|' || 停止位 || '|' || 校验位 || '|' || 型号代码 || '|' || 单位 || '|' || 传输 || "
        "'|' || 允差 FROM tongxun ORDER BY 站名 NULLS FIRST");
    QCOMPARE(db.outside(columns),
             (QVariantList{QStringLiteral("<template>|/dev/ttyS0|9600|8|0|0|1|公斤|0|20.0000"),
                           QStringLiteral("入口磅|/dev/ttyS0|9600|8|0|0|1|公斤|0|20.0000")}));
    QCOMPARE(portOf(db.database()), QStringLiteral("/dev/ttyS0"));
    // The next start finds the station's own row and copies nothing.
    db.connection().close();
    connectDatabase(db.database(), db.name());
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM tongxun")),
             QVariantList{QStringLiteral("2")});
}

void TestStations::stationsKeepTheirOwnPort() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    ScriptedDialogs dialogs;
    {
        ScaleSettingsDialog form(db.database(), dialogs);
        form.show();
        auto *port = child<DBEdit>(form, "DBEdit1");
        QCOMPARE(port->text(), QStringLiteral("/dev/ttyS0"));
        port->setFocus();
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("/dev/ttyUSB0"));
        child<QPushButton>(form, "Button1")->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    QCOMPARE(dialogs.shown.size(), std::size_t(0));

    StationProgram exitLane(QStringLiteral("出口磅"));
    connectDatabase(exitLane.database, db.name());
    // The second station starts from the site's template, not from the first one's edit.
    QCOMPARE(portOf(exitLane.database), QStringLiteral("/dev/ttyS0"));
    {
        ScaleSettingsDialog form(exitLane.database, dialogs);
        form.show();
        auto *port = child<DBEdit>(form, "DBEdit1");
        port->setFocus();
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("/dev/ttyS3"));
        child<QPushButton>(form, "Button1")->click();
    }
    QCOMPARE(portOf(db.database()), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(portOf(exitLane.database), QStringLiteral("/dev/ttyS3"));
    QCOMPARE(
        db.outside(QStringLiteral("SELECT coalesce(站名, '<template>') || '|' || 端口 FROM "
                                  "tongxun ORDER BY 站名 NULLS FIRST")),
        (QVariantList{QStringLiteral("<template>|/dev/ttyS0"),
                      QStringLiteral("入口磅|/dev/ttyUSB0"), QStringLiteral("出口磅|/dev/ttyS3")}));
}

void TestStations::siteWithoutTemplateGivesAnEmptyRow() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    db.outside(QStringLiteral("DELETE FROM tongxun"));
    StationProgram office(QStringLiteral("办公室"));
    connectDatabase(office.database, db.name());
    QCOMPARE(db.outside(QStringLiteral("SELECT 站名 || '|' || coalesce(端口, '<null>') FROM "
                                       "tongxun")),
             QVariantList{QStringLiteral("办公室|<null>")});
    QCOMPARE(portOf(office.database), QString());
}

void TestStations::fileKeepsItsOneRow() {
    TestDatabase db;
    connectDatabase(db.database(), db.path());  // a start on the file, as the program makes it
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM tongxun")),
             QVariantList{QStringLiteral("1")});
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM pragma_table_info('tongxun') WHERE "
                                       "name = '站名'")),
             QVariantList{QStringLiteral("0")});
    QCOMPARE(portOf(db.database()), QStringLiteral("/dev/ttyS0"));
}

void TestStations::sameStationNameIsRefused() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    {
        StationProgram second(QStringLiteral("入口磅"));
        try {
            connectDatabase(second.database, db.name());
            QFAIL("a second program under the same station name started");
        } catch (const StationError &error) {
            QVERIFY2(
                error.text().contains(QStringLiteral("磅站“入口磅”已经有一个程序连在服务器上")),
                qPrintable(error.text()));
        }
        QVERIFY(!second.database.connection().isConnected());
        QVERIFY(!second.database.transaction().isActive());
    }
    // Another name starts beside it.
    StationProgram other(QStringLiteral("出口磅"));
    connectDatabase(other.database, db.name());
    QVERIFY(other.database.transaction().isActive());
    // Once the first program has ended, its name is free again.
    db.connection().close();
    StationProgram again(QStringLiteral("入口磅"));
    connectDatabase(again.database, db.name());
    QVERIFY(again.database.transaction().isActive());
}

void TestStations::stationNameIsHeldAgainAfterARestart() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    {
        ServerOutage outage;
        QVERIFY(outage.stopped());
        QVERIFY(outage.back());
    }
    // The first program's next statement connects it again, lock and all.
    QCOMPARE(db.inside(QStringLiteral("SELECT count(*) FROM bangdan")),
             QVariantList{QStringLiteral("0")});
    StationProgram second(QStringLiteral("入口磅"));
    try {
        connectDatabase(second.database, db.name());
        QFAIL("a second program under the same station name started after a restart");
    } catch (const StationError &error) {
        QVERIFY2(error.text().contains(QStringLiteral("已经有一个程序连在服务器上")),
                 qPrintable(error.text()));
    }
    QVERIFY(db.connection().engine().sessionProblem().isEmpty());
}

void TestStations::nameTakenDuringAnOutageStopsSaving() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    auto second = std::make_unique<StationProgram>(QStringLiteral("入口磅"));
    {
        ServerOutage outage;
        QVERIFY(outage.stopped());
        QVERIFY(outage.back());
        // The second program starts while the first is away: the name looks free.
        connectDatabase(second->database, db.name());
    }
    // The first program's next statement connects it again, and finds the name taken.
    QCOMPARE(db.inside(QStringLiteral("SELECT count(*) FROM bangdan")),
             QVariantList{QStringLiteral("0")});
    QCOMPARE(db.connection().engine().sessionProblem(),
             QStringLiteral("站名 入口磅 已被另一程序使用，本站暂停保存磅单。请关闭另一个程序后"
                            "重新保存。"));
    // Nothing is written under the name while the other program holds it.
    try {
        db.inside(QStringLiteral("UPDATE tongxun SET 端口 = 'x' WHERE 站名 = '入口磅'"));
        QFAIL("a station saved under a name another program holds");
    } catch (const DatabaseError &error) {
        QVERIFY2(error.text().startsWith(QStringLiteral("站名 入口磅 已被另一程序使用")),
                 qPrintable(error.text()));
    }
    // Once the other program has ended, the first holds the name again and saves.
    second.reset();
    // Its session ends on the server a moment after it closed.
    const auto saved = [&db] {
        try {
            db.inside(
                QStringLiteral("UPDATE tongxun SET 端口 = '/dev/ttyS9' WHERE 站名 = '入口磅'"));
            return true;
        } catch (const DatabaseError &) {
            return false;
        }
    };
    QTRY_VERIFY(saved());
    db.transaction().commitRetaining();
    QVERIFY(db.connection().engine().sessionProblem().isEmpty());
    QCOMPARE(portOf(db.database()), QStringLiteral("/dev/ttyS9"));
}

void TestStations::ticketHeldByAnotherSaveIsTold() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    const QString number = QStringLiteral("20251213070000001");
    db.addTicket(number, {{QStringLiteral("车号"), QStringLiteral("冀A12345")}});
    {
        // The station's settings are those of every session, the one after a restart too.
        ServerOutage outage;
        QVERIFY(outage.stopped());
        QVERIFY(outage.back());
    }
    ScriptedDialogs dialogs;
    Clock clock;
    clock.setFixed(QDateTime(QDate(2025, 12, 13), QTime(8, 0)));
    TicketRegister tickets(db.database(), dialogs, clock);
    tickets.views().openToday();
    QCOMPARE(tickets.tickets().rowCount(), 1);
    // Another station's save holds the ticket's row, and is not over.
    Connection other;
    other.setDatabaseName(db.name());
    other.open();
    other.execute(QStringLiteral("BEGIN"));
    Statement hold(other, QStringLiteral("UPDATE bangdan SET 备注 = '外' WHERE 票号 = ?"));
    hold.bind(1, Value(number));
    hold.execute();
    Query &list = tickets.tickets();
    list.edit();
    list.setText(list.requireField(QStringLiteral("备注")), QStringLiteral("本站"));
    QVERIFY(!tickets.save());
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("磅单 %1 正被其他磅站保存，请稍后再试").arg(number)});
    QCOMPARE(list.pendingCount(), 1);
    // Once the other save is undone, the same change is stored.
    other.execute(QStringLiteral("ROLLBACK"));
    QVERIFY(tickets.save());
    QCOMPARE(db.outside(QStringLiteral("SELECT 备注 FROM bangdan")),
             QVariantList{QStringLiteral("本站")});
}

void TestStations::serverWithoutSchemaNamesMigrate() {
    PG_REQUIRE_SERVER();
    PgTestDatabase empty;
    QVERIFY(empty.isValid());
    StationProgram lane(QStringLiteral("入口磅"));
    try {
        connectDatabase(lane.database, empty.uri());
        QFAIL("started on a server without the register's tables");
    } catch (const StationError &error) {
        QVERIFY2(error.text().contains(QStringLiteral("“bangdan-db migrate”")),
                 qPrintable(error.text()));
        QVERIFY2(
            error.text().contains(QStringLiteral("bangdan、xinxi、tongxun、yonghu、guobang_log")),
            qPrintable(error.text()));
    }
    // Refused, it holds no lock: a second try is told about the schema again, not about the
    // station's name.
    QVERIFY(!lane.database.connection().isConnected());
    StationProgram sameName(QStringLiteral("入口磅"));
    try {
        connectDatabase(sameName.database, empty.uri());
        QFAIL("started on a server without the register's tables");
    } catch (const StationError &error) {
        QVERIFY2(!error.text().contains(QStringLiteral("已经有一个程序")),
                 qPrintable(error.text()));
    }
}

void TestStations::readOnlySignInIsSaidAtLogin() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    QCOMPARE(databaseWriteProblem(db.database()), QString());
    // A role of the cluster: made by the first case that needs it.
    PgServer::instance().administer(QStringLiteral("CREATE ROLE office_reader LOGIN"));
    db.outside(QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO office_reader"));
    // The office signs in with a role that may only read: it starts, without scale settings of
    // its own, and is told at login that it cannot save.
    StationProgram office(QStringLiteral("办公室"));
    connectDatabase(office.database,
                    QString(db.name()).replace(QStringLiteral("user=postgres"),
                                               QStringLiteral("user=office_reader")));
    QVERIFY(office.database.transaction().isActive());
    QCOMPARE(portOf(office.database), QStringLiteral("<no row>"));
    const QString problem = databaseWriteProblem(office.database);
    QVERIFY2(problem.contains(QStringLiteral("没有修改磅单的权限")), qPrintable(problem));
}

void TestStations::fileOnlyWorkIsNotDoneOnAServer() {
    TestDatabase db(TestDatabase::OnServer{QStringLiteral("入口磅")});
    TEST_DATABASE_REQUIRE(db);
    // Start-up added nothing to the server's schema.
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE "
                                       "table_name IN ('bangdan_values_chehao', "
                                       "'bangdan_values_kehu')")),
             QVariantList{QStringLiteral("0")});
    // No copy of a file is made or restored; the operator is told why.
    ScriptedDialogs dialogs;
    Clock clock;
    QVERIFY(!runStartupBackup(db.name(), clock, dialogs));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    QVERIFY(!QDir(db.dir()).exists(QStringLiteral("backup")));
    const QString target = QDir(db.dir()).filePath(QStringLiteral("copy.db"));
    for (const auto &attempt : std::initializer_list<std::function<void()>>{
             [&] { backupDatabase(db.transaction(), target); },
             [&] { restoreDatabase(target, db.name(), clock.now()); }}) {
        try {
            attempt();
            QFAIL("a server's register was copied like a file");
        } catch (const BackupError &error) {
            QVERIFY2(error.text().contains(QStringLiteral("磅单保存在服务器上")),
                     qPrintable(error.text()));
        }
    }
    QVERIFY(!QFile::exists(target));
}

QTEST_MAIN(TestStations)
#include "tst_stationstart.moc"
