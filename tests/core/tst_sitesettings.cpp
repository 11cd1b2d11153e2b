#include <QUrl>
#include <QtTest>

#include "core/schema.h"
#include "core/site/serverroles.h"
#include "core/site/serverschema.h"
#include "core/site/sitemove.h"
#include "core/sitesettings.h"
#include "core/startup.h"
#include "data/connection.h"
#include "data/errors.h"
#include "pgserver.h"
#include "testdatabase.h"

namespace {

using sitesettings::Settings;

const QString page = QStringLiteral("https://www.磅站.cn/产品?型号=SCS-100");
const QString line = QStringLiteral("技术支持：400-000-0000");

// A setting as another program reads it from the database; "<none>" without its row.
QString storedRow(const TestDatabase &db, const QString &name) {
    const QVariantList values =
        db.outside(QStringLiteral("select 值 from shezhi where 名称 = ?"), {name});
    return values.isEmpty() ? QStringLiteral("<none>") : values.first().toString();
}

// A session of `role` on the server (the tests' cluster lets its local users in).
void signIn(Connection &connection, QString uri, const QString &role) {
    connection.setDatabaseName(
        uri.replace(QStringLiteral("user=postgres"),
                    QStringLiteral("user=") + QString::fromLatin1(QUrl::toPercentEncoding(role))));
    connection.open();
}

}  // namespace

// The site's product page and support line, kept in the database: on a file and on a server,
// as each row's name says.
class TestSiteSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newRegisterSetsNone_data() { addEngineRows(); }
    void newRegisterSetsNone();
    void storedSettingsReadBack_data();
    void storedSettingsReadBack();
    void productPageAddresses_data();
    void productPageAddresses();
    void contactLines_data();
    void contactLines();
    void withoutTheTableBothAreEmpty_data() { addEngineRows(); }
    void withoutTheTableBothAreEmpty();
    void olderFileGetsTheTable();
    void upgradeGivesTheStationsTheTable();
};

void TestSiteSettings::newRegisterSetsNone() {
    OPEN_ROW_DATABASE(db);
    QVERIFY(sitesettings::present(db->connection()));
    QCOMPARE(sitesettings::read(db->connection()), Settings{});
    QCOMPARE(db->outside(QStringLiteral("select count(*) from shezhi")),
             QVariantList{QStringLiteral("0")});
}

void TestSiteSettings::storedSettingsReadBack_data() {
    QTest::addColumn<QString>("productPage");
    QTest::addColumn<QString>("contactLine");
    QTest::addColumn<QString>("readPage");  // as read back, after trimming
    QTest::addColumn<QString>("readLine");
    for (const char *e : testEngines) {
        QTest::addRow("%s: both", e) << page << line << page << line;
        QTest::addRow("%s: page only", e) << page << QString() << page << QString();
        QTest::addRow("%s: line only", e) << QString() << line << QString() << line;
        QTest::addRow("%s: trimmed", e) << QStringLiteral("  %1\t").arg(page)
                                        << QStringLiteral(" %1 ").arg(line) << page << line;
        QTest::addRow("%s: quotes and markup kept as text", e)
            << QStringLiteral("https://a.cn/?q=');DROP/**/TABLE/**/bangdan;--")
            << QStringLiteral("<b>电话</b> '400' \"转\" 1 -- ;")
            << QStringLiteral("https://a.cn/?q=');DROP/**/TABLE/**/bangdan;--")
            << QStringLiteral("<b>电话</b> '400' \"转\" 1 -- ;");
        // 200 characters outside the Basic Multilingual Plane: 400 UTF-16 units.
        QTest::addRow("%s: longest line", e)
            << QString() << QString::fromUcs4(std::u32string(200, U'\U0001F69A').c_str())
            << QString() << QString::fromUcs4(std::u32string(200, U'\U0001F69A').c_str());
    }
}

void TestSiteSettings::storedSettingsReadBack() {
    QFETCH(QString, productPage);
    QFETCH(QString, contactLine);
    QFETCH(QString, readPage);
    QFETCH(QString, readLine);
    OPEN_ROW_DATABASE(db);
    // Set before, so that an empty setting is seen to remove what was there.
    sitesettings::store(db->transaction(),
                        {QStringLiteral("https://old.cn"), QStringLiteral("旧电话")});

    sitesettings::store(db->transaction(), {productPage, contactLine});
    QCOMPARE(sitesettings::read(db->connection()), (Settings{readPage, readLine}));
    // Committed at once: another program (another station) reads them.
    const auto row = [](const QString &value) {
        return value.isEmpty() ? QStringLiteral("<none>") : value;
    };
    QCOMPARE(storedRow(*db, sitesettings::ProductPageName), row(readPage));
    QCOMPARE(storedRow(*db, sitesettings::ContactLineName), row(readLine));
    QVERIFY(!db->transaction().hasUncommittedChanges());
}

void TestSiteSettings::productPageAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("taken");
    QTest::newRow("none") << QString() << true;
    QTest::newRow("https") << QStringLiteral("https://www.example.cn/bangdan") << true;
    QTest::newRow("http with port and query")
        << QStringLiteral("http://192.168.1.20:8080/产品?页=1#说明") << true;
    QTest::newRow("Chinese host") << QStringLiteral("https://磅站.中国/") << true;
    QTest::newRow("capital scheme") << QStringLiteral("HTTPS://WWW.EXAMPLE.CN") << true;
    QTest::newRow("spaces around") << QStringLiteral("  https://www.example.cn  ") << true;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("data") << QStringLiteral("data:text/html,<script>alert(1)</script>") << false;
    QTest::newRow("ftp") << QStringLiteral("ftp://files.example.cn/") << false;
    QTest::newRow("bare word") << QStringLiteral("产品页") << false;
    QTest::newRow("host without scheme") << QStringLiteral("www.example.cn") << false;
    QTest::newRow("command") << QStringLiteral("xdg-open https://www.example.cn") << false;
    QTest::newRow("shell") << QStringLiteral("$(rm -rf ~)") << false;
    QTest::newRow("scheme without slashes") << QStringLiteral("http:www.example.cn") << false;
    QTest::newRow("no host") << QStringLiteral("http:///etc/passwd") << false;
    QTest::newRow("scheme only") << QStringLiteral("https://") << false;
    QTest::newRow("space inside") << QStringLiteral("https://www.example.cn/a b") << false;
    QTest::newRow("line break inside") << QStringLiteral("https://a.cn/\nfile:///x") << false;
    QTest::newRow("invisible character")
        << QStringLiteral("https://a.cn/") + QChar(0x202E) + QStringLiteral("gpj.exe") << false;
    QTest::newRow("bad port") << QStringLiteral("http://www.example.cn:99999/") << false;
    QTest::newRow("stray percent") << QStringLiteral("https://a.cn/%zz") << false;
    QTest::newRow("too long") << QStringLiteral("https://a.cn/") + QString(188, u'x') << false;
    QTest::newRow("longest") << QStringLiteral("https://a.cn/") + QString(187, u'x') << true;
}

void TestSiteSettings::productPageAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, taken);
    TestDatabase db;
    sitesettings::store(db.transaction(), {page, line});

    const QString problem = sitesettings::productPageProblem(address);
    QCOMPARE(problem.isEmpty(), taken);
    if (taken) {
        sitesettings::store(db.transaction(), {address, line});
        QCOMPARE(sitesettings::read(db.connection()).productPage, address.trimmed());
        return;
    }
    QVERIFY2(problem == QStringLiteral("产品页须为 http:// 或 https:// 开头的网址") ||
                 problem.contains(QStringLiteral("不能超过 200 个字符")),
             qPrintable(problem));
    // Refused whole: neither setting changes.
    QVERIFY_THROWS_EXCEPTION(sitesettings::SettingError,
                             sitesettings::store(db.transaction(), {address, QString()}));
    QCOMPARE(sitesettings::read(db.connection()), (Settings{page, line}));
    QCOMPARE(storedRow(db, sitesettings::ProductPageName), page);
}

void TestSiteSettings::contactLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");  // a part of the message; empty when taken
    const QString tooLong = QStringLiteral("不能超过 200 个字");
    const QString oneLine = QStringLiteral("只能写一行");
    QTest::newRow("phone") << line << QString();
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("200 characters") << QString(200, QChar(0x78C5)) << QString();
    QTest::newRow("201 characters") << QString(201, QChar(0x78C5)) << tooLong;
    QTest::newRow("trailing line break") << line + QStringLiteral("\n") << QString();
    QTest::newRow("two lines") << QStringLiteral("电话：400\n微信：bangdan") << oneLine;
    QTest::newRow("carriage return") << QStringLiteral("电话\r400") << oneLine;
    QTest::newRow("tab") << QStringLiteral("电话\t400") << oneLine;
    QTest::newRow("line separator") << QStringLiteral("电话") + QChar(0x2028) + u'4' << oneLine;
}

void TestSiteSettings::contactLines() {
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    TestDatabase db;
    const QString problem = sitesettings::contactLineProblem(text);
    if (refusal.isEmpty()) {
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        sitesettings::store(db.transaction(), {QString(), text});
        QCOMPARE(sitesettings::read(db.connection()).contactLine, text.trimmed());
        return;
    }
    QVERIFY2(problem.contains(refusal), qPrintable(problem));
    QVERIFY_THROWS_EXCEPTION(sitesettings::SettingError,
                             sitesettings::store(db.transaction(), {page, text}));
    QCOMPARE(sitesettings::read(db.connection()), Settings{});
}

void TestSiteSettings::withoutTheTableBothAreEmpty() {
    OPEN_ROW_DATABASE(db);
    // A server that has not been upgraded, or a file that could not be written at start-up.
    db->outside(QStringLiteral("drop table shezhi"));
    QVERIFY(!sitesettings::present(db->connection()));
    QCOMPARE(sitesettings::read(db->connection()), Settings{});
    try {
        sitesettings::store(db->transaction(), {page, line});
        QFAIL("stored without a table");
    } catch (const DatabaseError &error) {
        QCOMPARE(error.text(), sitesettings::absentText(db->connection()));
        if (db->onServer())
            QVERIFY2(error.text().contains(QStringLiteral("bangdan-db upgrade")),
                     qPrintable(error.text()));
    }
    // Nothing was added to the schema, and the register goes on.
    QVERIFY(!sitesettings::present(db->connection()));
    QVERIFY(db->transaction().isActive());
    QCOMPARE(db->inside(QStringLiteral("select count(*) from bangdan")),
             QVariantList{QStringLiteral("0")});
}

void TestSiteSettings::olderFileGetsTheTable() {
    TestDatabase db;
    const QString path = db.path();
    db.connection().execute(QStringLiteral("DROP TABLE shezhi"));
    db.transaction().commitRetaining();
    db.connection().close();
    Database reopened;
    connectDatabase(reopened, path);
    QVERIFY(sitesettings::present(reopened.connection()));
    QCOMPARE(sitesettings::read(reopened.connection()), Settings{});
    sitesettings::store(reopened.transaction(), {page, line});
    QCOMPARE(storedRow(db, sitesettings::ContactLineName), line);
}

void TestSiteSettings::upgradeGivesTheStationsTheTable() {
    PG_REQUIRE_SERVER();
    PgTestDatabase server;
    QVERIFY(server.isValid());
    // A server an older program migrated, with its roles, before the site's settings.
    const SiteRoles roles{QStringLiteral("settings_owner"), QStringLiteral("settings_station"),
                          QStringLiteral("settings_office")};
    // A station signs in with a role of its own, in the stations' group.
    const QString laneRole = QStringLiteral("settings_lane");
    {
        Connection older;
        older.setDatabaseName(server.uri());
        older.open();
        createServerSchema(older);
        serverschema::upgrade(older);
        older.execute(QStringLiteral("DROP TABLE shezhi"));
        createSiteRoles(older, roles);
        createStationRole(older, roles.station, laneRole);
    }
    {
        // Until the upgrade a station works with both settings empty.
        Connection lane;
        signIn(lane, server.uri(), laneRole);
        QVERIFY(!sitesettings::present(lane));
        QCOMPARE(sitesettings::read(lane), Settings{});
    }

    const auto added = [&] {
        for (const serverschema::StepDone &step : sitemove::upgradeServer(server.uri()))
            if (step.description == QStringLiteral("站点设置表（shezhi，权限与磅单表相同）"))
                return step.added;
        qFatal("no upgrade step for the site's settings");
    };
    QVERIFY(added());
    QVERIFY(!added());  // found made the second time

    {
        // A station keeps the settings, and changes them again (the upsert's update).
        Connection lane;
        signIn(lane, server.uri(), laneRole);
        Transaction transaction(lane);
        transaction.start();
        sitesettings::store(transaction, {QStringLiteral("https://old.cn"), line});
        sitesettings::store(transaction, {page, line});
        QCOMPARE(sitesettings::read(lane), (Settings{page, line}));
        sitesettings::store(transaction, {page, QString()});
    }
    {
        // Another station reads what the first stored; the office reads and changes nothing.
        Connection desk;
        signIn(desk, server.uri(), roles.office);
        QCOMPARE(sitesettings::read(desk), (Settings{page, QString()}));
        Transaction transaction(desk);
        transaction.start();
        QVERIFY_THROWS_EXCEPTION(DatabaseError,
                                 sitesettings::store(transaction, {QString(), line}));
    }
}

QTEST_MAIN(TestSiteSettings)
#include "tst_sitesettings.moc"
