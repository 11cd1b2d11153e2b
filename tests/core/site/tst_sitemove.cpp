#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <limits>

#include "core/register/vehicles.h"
#include "core/schema.h"
#include "core/site/serverschema.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"
#include "pgserver.h"
#include "toolrun.h"

namespace {

using serverschema::Column;

ToolRun tool(const QStringList &args) {
    return runTool(QStringLiteral(BANGDAN_DB_TOOL), args);
}

// The same rows for every table, each holding what is hardest to carry over in every column
// of its kind: the longest texts each column allows and empty ones, the ends of the integer
// range, decimals with four fraction digits, 0 and negative, years 1 and 9999 with
// milliseconds, NULLs, and texts with quotes, backslashes, wildcards, control characters and
// Chinese.
enum class Row { Longest, Smallest, Nulls, Awkward, Tiny };
constexpr Row rows[] = {Row::Longest, Row::Smallest, Row::Nulls, Row::Awkward, Row::Tiny};

// `primaryKey`: the column is its table's text key, which holds no NULL.
Value textOf(Row row, const Column &column, bool primaryKey) {
    const QString awkward = QStringLiteral("'\"\\%_\t\n\r;--中文 a\\N");
    switch (row) {
        case Row::Longest:
            return Value(QString(column.length, column.name == u"票号" ? u'9' : QChar(0x78C5)));
        case Row::Smallest:
            // An empty text key is refused (a key that names no ticket or vehicle).
            return primaryKey ? Value(QStringLiteral("0")) : Value(QString());
        case Row::Nulls:
            return primaryKey ? Value(QStringLiteral("N")) : Value();
        case Row::Awkward:
            return Value(awkward.left(column.length));
        case Row::Tiny:
            return Value(QStringLiteral("中"));
    }
    return {};
}

Value valueOf(Row row, const Column &column, qint64 key, bool primaryKey) {
    if (column.kind == Column::Kind::Text)
        return textOf(row, column, primaryKey);
    if (column.kind == Column::Kind::Integer &&
        column.name.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0)
        return Value::integer(key);
    if (row == Row::Nulls)
        return {};
    switch (column.kind) {
        case Column::Kind::Integer: {
            const qint64 values[] = {std::numeric_limits<qint64>::max(),
                                     std::numeric_limits<qint64>::min(), 0, 0, -1};
            return Value::integer(values[int(row)]);
        }
        case Column::Kind::Decimal: {
            const qint64 units[] = {999999999999, -999999999999, 0, 0, -1};
            return Value::decimalUnits(units[int(row)]);
        }
        case Column::Kind::DateTime: {
            const QDateTime times[] = {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
                                       QDateTime(QDate(1, 1, 1), QTime(0, 0, 0, 1)),
                                       {},
                                       QDateTime(QDate(2026, 12, 16), QTime(8, 30, 15, 123)),
                                       QDateTime(QDate(2000, 2, 29), QTime(0, 0, 0, 0))};
            return Value::dateTime(times[int(row)]);
        }
        case Column::Kind::Text:
            break;
    }
    return {};
}

// A site's file made as the program makes one, with the awkward rows in every table.
void makeAwkwardSite(const QString &path) {
    createDatabase(path, QStringLiteral("口令"));
    Connection file;
    file.setDatabaseName(path);
    file.open();
    file.execute(QStringLiteral("BEGIN"));
    for (const serverschema::Table &table : serverschema::tables()) {
        QStringList names;
        QStringList marks;
        for (const Column &column : table.columns) {
            if (column.name == QString::fromUtf8(serverschema::stationColumn))
                continue;
            names << quotedIdentifier(column.name);
            marks << QStringLiteral("?");
        }
        Statement insert(file, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                   .arg(table.name, names.join(u','), marks.join(u',')));
        for (const Row row : rows) {
            int at = 1;
            for (const Column &column : table.columns) {
                if (column.name != QString::fromUtf8(serverschema::stationColumn))
                    insert.bind(at++,
                                valueOf(row, column, 101 + int(row), column.name == table.key));
            }
            insert.execute();
            insert.reset();
        }
    }
    file.execute(QStringLiteral("COMMIT"));
}

// Rows of one file's table that the other's lacks, both ways, compared by SQLite itself.
qint64 differingRows(const QString &a, const QString &b, const QString &table) {
    Connection connection;
    connection.setDatabaseName(a);
    connection.open();
    Statement attach(connection, QStringLiteral("ATTACH DATABASE ? AS other"));
    attach.bind(1, Value(b));
    attach.execute();
    Statement count(connection,
                    QStringLiteral("SELECT (SELECT count(*) FROM (SELECT * FROM main.%1 EXCEPT "
                                   "SELECT * FROM other.%1)) + (SELECT count(*) FROM (SELECT * "
                                   "FROM other.%1 EXCEPT SELECT * FROM main.%1)) + abs((SELECT "
                                   "count(*) FROM main.%1) - (SELECT count(*) FROM other.%1))")
                        .arg(table));
    count.step();
    return count.value(0, FieldKind::Integer).asInteger();
}

QString scalar(const QString &uri, const QString &sql) {
    Connection connection;
    connection.setDatabaseName(uri);
    connection.open();
    Statement statement(connection, sql);
    return statement.step() && !statement.isNull(0) ? statement.value(0, FieldKind::Text).asText()
                                                    : QStringLiteral("<null>");
}

// Once more: everything is there, nothing is made twice.
void upgradeFindsEverything(const QString &uri) {
    const ToolRun again = tool({QStringLiteral("upgrade"), uri});
    QCOMPARE(again.exitCode, 0);
    QVERIFY2(!again.out.contains(QStringLiteral("已添加")), qPrintable(again.out));
}

// A session of `role` on the server (the tests' cluster lets its local users in).
void signIn(Connection &connection, QString uri, const QString &role) {
    connection.setDatabaseName(
        uri.replace(QStringLiteral("user=postgres"),
                    QStringLiteral("user=") + QString::fromLatin1(QUrl::toPercentEncoding(role))));
    connection.open();
}

}  // namespace

class TestSiteMove : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsEveryValue();
    void refusedRowsAreAllListedAndNothingIsSent();
    void nothingIsOverwritten();
    void upgradeAddsWhatAnOlderServerLacks();
    void upgradeGivesAnOlderServerTheVehicles();
    void passwordOnTheCommandLineIsRefused_data();
    void passwordOnTheCommandLineIsRefused();
    void rolesHaveTheirRights_data();
    void rolesHaveTheirRights();

private:
    QTemporaryDir dir_;
};

void TestSiteMove::roundTripKeepsEveryValue() {
    PG_REQUIRE_SERVER();
    PgTestDatabase server;
    QVERIFY(server.isValid());
    const QString site = dir_.filePath(QStringLiteral("awkward.db"));
    const QString back = dir_.filePath(QStringLiteral("back.db"));
    makeAwkwardSite(site);

    const ToolRun migrate = tool({QStringLiteral("migrate"), site, server.uri()});
    QVERIFY2(migrate.exitCode == 0, qPrintable(migrate.errors));
    QVERIFY(migrate.out.contains(QStringLiteral("bangdan：5 行")));
    // Held in the server's own types, not as texts.
    QCOMPARE(scalar(server.uri(), QStringLiteral("SELECT 毛重::text || ' ' || 毛重日期::text FROM "
                                                 "bangdan WHERE 票号 = '0'")),
             QStringLiteral("-99999999.9999 0001-01-01 00:00:00.001"));
    QCOMPARE(scalar(server.uri(),
                    QStringLiteral("SELECT pg_typeof(皮重日期)::text FROM bangdan LIMIT 1")),
             QStringLiteral("timestamp without time zone"));
    // The stations hear of each other's saves from here on.
    QCOMPARE(scalar(server.uri(), QStringLiteral("SELECT count(*)::text FROM pg_trigger WHERE "
                                                 "tgname = 'bangdan_changed'")),
             QStringLiteral("1"));
    // The first searches are planned on the copied tickets' statistics.
    QVERIFY(scalar(server.uri(), QStringLiteral("SELECT count(*)::text FROM pg_stats WHERE "
                                                "tablename = 'bangdan'")) != QStringLiteral("0"));
    // New lookup entries are numbered after the copied ones.
    QCOMPARE(scalar(server.uri(), QStringLiteral("INSERT INTO xinxi (名称) VALUES ('新') "
                                                 "RETURNING id::text")),
             QStringLiteral("106"));
    Connection cleanup;
    cleanup.setDatabaseName(server.uri());
    cleanup.open();
    cleanup.execute(QStringLiteral("DELETE FROM xinxi WHERE id = 106"));

    const ToolRun exported = tool({QStringLiteral("export"), server.uri(), back});
    QVERIFY2(exported.exitCode == 0, qPrintable(exported.errors));
    for (const serverschema::Table &table : serverschema::tables())
        QVERIFY2(differingRows(site, back, table.name) == 0, qPrintable(table.name));
}

void TestSiteMove::refusedRowsAreAllListedAndNothingIsSent() {
    PG_REQUIRE_SERVER();
    PgTestDatabase server;
    QVERIFY(server.isValid());
    const QString site = dir_.filePath(QStringLiteral("refused.db"));
    createDatabase(site);
    struct Fault {
        const char *sql;
        const char *listed;
    };
    const Fault faults[] = {
        {"INSERT INTO bangdan (票号, 毛重) VALUES ('1', 'abc')", "bangdan 票号 1，列 毛重：文本"},
        {"INSERT INTO bangdan (票号, 车号) VALUES ('2', '冀A123456789012')",
         "bangdan 票号 2，列 车号：文本长 14 字，服务器上此列只容 12 字"},
        {"INSERT INTO bangdan (车号) VALUES ('无票号')", "列 票号：为空"},
        {"INSERT INTO bangdan (票号, 毛重日期) VALUES ('3', '昨天')",
         "bangdan 票号 3，列 毛重日期：\"昨天\" 不是日期时间"},
        {"INSERT INTO bangdan (票号, 备注) VALUES ('4', X'00FF')",
         "bangdan 票号 4，列 备注：是二进制数据"},
        {"INSERT INTO tongxun (ID, 波特率) VALUES (7, 1.5)", "tongxun id 7，列 波特率：数值 1.5"},
        {"ALTER TABLE yonghu ADD COLUMN 备用 TEXT", "yonghu 表的列 备用 服务器上没有"},
        // What the server would round, and a check at its precision would not see.
        {"INSERT INTO bangdan (票号) VALUES ('')", "列 票号：是空文本"},
        {"INSERT INTO bangdan (票号, 毛重) VALUES ('5', 1.23456)",
         "bangdan 票号 5，列 毛重：数值 1.23456 的小数超过 4 位"},
        {"INSERT INTO bangdan (票号, 皮重日期) VALUES ('6', 2460000.5000001)",
         "bangdan 票号 6，列 皮重日期：时间 2023-02-25 00:00:00.009 精确到毫秒以下"},
    };
    {
        Connection file;
        file.setDatabaseName(site);
        file.open();
        for (const Fault &fault : faults)
            file.execute(QString::fromUtf8(fault.sql));
    }
    const ToolRun run = tool({QStringLiteral("migrate"), site, server.uri()});
    QCOMPARE(run.exitCode, 1);
    for (const Fault &fault : faults)
        QVERIFY2(run.errors.contains(QString::fromUtf8(fault.listed)),
                 qPrintable(QString::fromUtf8(fault.listed) + QStringLiteral(" not in:\n") +
                            run.errors));
    QCOMPARE(scalar(server.uri(), QStringLiteral("SELECT count(*) FROM pg_class WHERE "
                                                 "relnamespace = 'public'::regnamespace")),
             QStringLiteral("0"));
}

void TestSiteMove::passwordOnTheCommandLineIsRefused_data() {
    QTest::addColumn<QStringList>("args");  // FILE stands for a register file
    QTest::addColumn<QString>("said");
    const QString refused = QStringLiteral("服务器地址里不能写口令");
    QTest::newRow("migrate, password in the user part")
        << QStringList{QStringLiteral("migrate"), QStringLiteral("FILE"),
                       QStringLiteral("postgresql://lane1:Secret-77@127.0.0.1:9/bangdan")}
        << refused;
    QTest::newRow("export, password as a parameter")
        << QStringList{QStringLiteral("export"),
                       QStringLiteral("postgresql://127.0.0.1:9/bangdan?Password=Secret-77"),
                       QStringLiteral("FILE")}
        << refused;
    QTest::newRow("roles, the client key's password")
        << QStringList{QStringLiteral("roles"),
                       QStringLiteral("postgresql://127.0.0.1:9/bangdan?sslpassword=Secret-77")}
        << refused;
    QTest::newRow("a mistyped scheme with a password")
        << QStringList{QStringLiteral("migrate"), QStringLiteral("FILE"),
                       QStringLiteral("postgresq://lane1:Secret-77@127.0.0.1:9/bangdan")}
        << refused;
    QTest::newRow("a mistyped scheme")
        << QStringList{QStringLiteral("export"),
                       QStringLiteral("postgresq://127.0.0.1:9/bangdan?note=Secret-77"),
                       QStringLiteral("FILE")}
        << QStringLiteral("服务器地址应以 postgresql:// 开头");
}

void TestSiteMove::passwordOnTheCommandLineIsRefused() {
    QFETCH(QStringList, args);
    QFETCH(QString, said);
    const QString site = dir_.filePath(QStringLiteral("kept.db"));
    if (!QFile::exists(site))
        createDatabase(site);
    const QString exported = dir_.filePath(QStringLiteral("never.db"));
    if (const qsizetype file = args.indexOf(QStringLiteral("FILE")); file >= 0)
        args.replace(file, args.first() == QLatin1String("export") ? exported : site);
    const ToolRun run = tool(args);
    QVERIFY(run.exitCode != 0);
    QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
    // Never repeated, in any message.
    QVERIFY(!run.errors.contains(QStringLiteral("Secret-77")));
    QVERIFY(!run.out.contains(QStringLiteral("Secret-77")));
    QVERIFY(!QFile::exists(exported));
}

void TestSiteMove::upgradeAddsWhatAnOlderServerLacks() {
    PG_REQUIRE_SERVER();
    PgTestDatabase server;
    QVERIFY(server.isValid());
    const QString indexes = QStringLiteral(
        "SELECT string_agg(indexname, ',' ORDER BY indexname) FROM pg_indexes WHERE indexname "
        "LIKE '%trgm'");
    // Not a register yet: nothing to upgrade, and nothing made.
    const ToolRun empty = tool({QStringLiteral("upgrade"), server.uri()});
    QCOMPARE(empty.exitCode, 1);
    QVERIFY2(empty.errors.contains(QStringLiteral("bangdan-db migrate")), qPrintable(empty.errors));
    QCOMPARE(scalar(server.uri(), indexes), QStringLiteral("<null>"));

    const QString site = dir_.filePath(QStringLiteral("older.db"));
    createDatabase(site);
    QCOMPARE(tool({QStringLiteral("migrate"), site, server.uri()}).exitCode, 0);
    const QString made = QStringLiteral("bangdan_客户_trgm,bangdan_车号_trgm");
    QCOMPARE(scalar(server.uri(), indexes), made);
    // As an older program's migrate left it.
    Connection older;
    older.setDatabaseName(server.uri());
    older.open();
    older.execute(
        QStringLiteral("DROP INDEX \"bangdan_车号_trgm\"; DROP INDEX \"bangdan_客户_trgm\""));

    const ToolRun run = tool({QStringLiteral("upgrade"), server.uri()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(run.out.contains(QStringLiteral("已有：三元组匹配扩展 pg_trgm")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("已添加：车号搜索的三元组索引")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("已添加：客户搜索的三元组索引")), qPrintable(run.out));
    QCOMPARE(scalar(server.uri(), indexes), made);
    upgradeFindsEverything(server.uri());
}

void TestSiteMove::upgradeGivesAnOlderServerTheVehicles() {
    PG_REQUIRE_SERVER();
    PgTestDatabase server;
    QVERIFY(server.isValid());
    const QString site = dir_.filePath(QStringLiteral("before-vehicles.db"));
    QFile::remove(site);
    createDatabase(site);
    QCOMPARE(tool({QStringLiteral("migrate"), site, server.uri()}).exitCode, 0);
    // Roles belong to the whole cluster: names of this case's own.
    const QString owner = QStringLiteral("older_owner");
    const QString station = QStringLiteral("older_station\"x");
    const QString office = QStringLiteral("older_office");
    const ToolRun made =
        tool({QStringLiteral("roles"), server.uri(), QStringLiteral("--owner"), owner,
              QStringLiteral("--station"), station, QStringLiteral("--office"), office});
    QVERIFY2(made.exitCode == 0, qPrintable(made.errors));
    // A station signs in with a role of its own, in the stations' group.
    const QString lane = QStringLiteral("older_lane");
    const ToolRun laneMade =
        tool({QStringLiteral("roles"), server.uri(), QStringLiteral("--add-station"), lane,
              QStringLiteral("--station"), station});
    QVERIFY2(laneMade.exitCode == 0, qPrintable(laneMade.errors));
    QVERIFY2(!laneMade.out.contains(QStringLiteral("NOLOGIN")), qPrintable(laneMade.out));
    {
        // As a server made before the vehicle records, the floor and the auto-print setting.
        Connection older;
        older.setDatabaseName(server.uri());
        older.open();
        older.execute(QStringLiteral(
            "DROP TABLE cheliang; ALTER TABLE tongxun DROP COLUMN 下限, DROP COLUMN 自动打印"));
    }

    const ToolRun run = tool({QStringLiteral("upgrade"), server.uri()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    for (const QString &added :
         {QStringLiteral("已添加：通讯设置的称重下限（tongxun.下限）"),
          QStringLiteral("已添加：通讯设置的完成称重后自动打印（tongxun.自动打印）"),
          QStringLiteral("已添加：车辆档案表（cheliang，权限与磅单表相同）")})
        QVERIFY2(run.out.contains(added), qPrintable(run.out));
    // Empty on the rows there are: the program's defaults (0.1 t, off), as in an older file.
    QCOMPARE(
        scalar(server.uri(),
               QStringLiteral("SELECT string_agg(column_name || ' ' || data_type, ',' ORDER "
                              "BY column_name) FROM information_schema.columns WHERE "
                              "table_name = 'tongxun' AND column_name IN ('下限', '自动打印')")),
        QStringLiteral("下限 numeric,自动打印 bigint"));
    QCOMPARE(scalar(server.uri(), QStringLiteral("SELECT count(*) FROM tongxun WHERE 下限 IS NOT "
                                                 "NULL OR 自动打印 IS NOT NULL")),
             QStringLiteral("0"));
    // Owned and granted as the tickets are.
    QCOMPARE(scalar(server.uri(), QStringLiteral("SELECT pg_get_userbyid(relowner)::text FROM "
                                                 "pg_class WHERE oid = 'cheliang'::regclass")),
             owner);

    {
        // A station stores a tare, and again (the upsert's update).
        Connection weighing;
        signIn(weighing, server.uri(), lane);
        const QDateTime weighed(QDate(2026, 12, 16), QTime(8, 30, 0));
        vehicles::storeTare(weighing, QStringLiteral("冀A12345"), Value::decimalUnits(150000),
                            weighed);
        vehicles::storeTare(weighing, QStringLiteral("冀A12345"), Value::decimalUnits(152000),
                            weighed);
        weighing.execute(QStringLiteral("DELETE FROM cheliang WHERE 车号 = '无此车'"));
        const std::optional<vehicles::Vehicle> stored =
            vehicles::find(weighing, QStringLiteral("冀A12345"));
        QVERIFY(stored);
        QCOMPARE(stored->tare.asDecimalUnits(), 152000);
    }
    {
        // The office reads them and changes nothing.
        Connection desk;
        signIn(desk, server.uri(), office);
        QVERIFY(vehicles::find(desk, QStringLiteral("冀A12345")));
        QVERIFY_THROWS_EXCEPTION(
            DatabaseError,
            vehicles::storeTare(desk, QStringLiteral("冀B1"), Value::decimalUnits(1), QDateTime()));
    }
    upgradeFindsEverything(server.uri());
}

void TestSiteMove::nothingIsOverwritten() {
    PG_REQUIRE_SERVER();
    PgTestDatabase server;
    QVERIFY(server.isValid());
    const QString site = dir_.filePath(QStringLiteral("twice.db"));
    createDatabase(site);
    QCOMPARE(tool({QStringLiteral("migrate"), site, server.uri()}).exitCode, 0);
    Connection connection;
    connection.setDatabaseName(server.uri());
    connection.open();
    connection.execute(QStringLiteral("INSERT INTO bangdan (票号) VALUES ('服务器上的')"));

    const ToolRun again = tool({QStringLiteral("migrate"), site, server.uri()});
    QCOMPARE(again.exitCode, 1);
    QVERIFY2(again.errors.contains(QStringLiteral("服务器上已有表 bangdan，不会覆盖")),
             qPrintable(again.errors));
    QCOMPARE(scalar(server.uri(), QStringLiteral("SELECT string_agg(票号, ',') FROM bangdan")),
             QStringLiteral("服务器上的"));

    const QByteArray before = [&] {
        QFile file(site);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    const ToolRun exported = tool({QStringLiteral("export"), server.uri(), site});
    QCOMPARE(exported.exitCode, 1);
    QVERIFY2(exported.errors.contains(QStringLiteral("不会覆盖")), qPrintable(exported.errors));
    QFile file(site);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestSiteMove::rolesHaveTheirRights_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("station saves a ticket")
        << "station"
        << "INSERT INTO bangdan (票号, 毛重) VALUES ('9', 1)" << true;
    // Only through the server's password functions, which ask for the old password's proof.
    QTest::newRow("station changes a password") << "station"
                                                << "UPDATE yonghu SET kouling = 'x'" << false;
    QTest::newRow("station reads the hashes") << "station"
                                              << "SELECT kouling FROM yonghu" << false;
    QTest::newRow("station reads the names") << "station"
                                             << "SELECT mingcheng FROM yonghu" << true;
    QTest::newRow("station renames a user") << "station"
                                            << "UPDATE yonghu SET mingcheng = 'x'" << false;
    QTest::newRow("station adds a user") << "station"
                                         << "INSERT INTO yonghu (mingcheng) VALUES ('x')" << false;
    QTest::newRow("station rewrites the log") << "station"
                                              << "DELETE FROM guobang_log" << false;
    QTest::newRow("station changes a table") << "station"
                                             << "ALTER TABLE bangdan ADD COLUMN x integer" << false;
    QTest::newRow("office reads") << "office"
                                  << "SELECT count(*) FROM bangdan" << true;
    QTest::newRow("office saves a ticket") << "office"
                                           << "INSERT INTO bangdan (票号) VALUES ('9')" << false;
    QTest::newRow("office changes a password") << "office"
                                               << "UPDATE yonghu SET kouling = 'x'" << false;
    QTest::newRow("station sets the product page")
        << "station"
        << "INSERT INTO shezhi (名称, 值) VALUES ('产品页', 'https://a.cn')" << true;
    QTest::newRow("office reads the site's settings") << "office"
                                                      << "SELECT count(*) FROM shezhi" << true;
    QTest::newRow("office sets the product page")
        << "office"
        << "INSERT INTO shezhi (名称, 值) VALUES ('产品页', 'https://a.cn')" << false;
    QTest::newRow("owner changes a table") << "owner"
                                           << "ALTER TABLE bangdan ADD COLUMN x integer" << true;
}

void TestSiteMove::rolesHaveTheirRights() {
    QFETCH(QString, role);
    QFETCH(QString, sql);
    QFETCH(bool, allowed);
    PG_REQUIRE_SERVER();
    PgTestDatabase server;
    QVERIFY(server.isValid());
    const QString site = dir_.filePath(QStringLiteral("roles.db"));
    QFile::remove(site);
    createDatabase(site);
    QCOMPARE(tool({QStringLiteral("migrate"), site, server.uri()}).exitCode, 0);
    // Roles belong to the whole cluster: names of this case's own, one with a quote in it.
    static int cases = 0;
    const QString prefix = QStringLiteral("site%1").arg(++cases);
    const QString names[] = {prefix + QStringLiteral("_owner"),
                             prefix + QStringLiteral("_station\"x"),
                             prefix + QStringLiteral("_office")};
    const ToolRun made =
        tool({QStringLiteral("roles"), server.uri(), QStringLiteral("--owner"), names[0],
              QStringLiteral("--station"), names[1], QStringLiteral("--office"), names[2]});
    QVERIFY2(made.exitCode == 0, qPrintable(made.errors));
    const QString lane = prefix + QStringLiteral("_lane");
    const ToolRun added =
        tool({QStringLiteral("roles"), server.uri(), QStringLiteral("--add-station"), lane,
              QStringLiteral("--station"), names[1]});
    QVERIFY2(added.exitCode == 0, qPrintable(added.errors));

    const QString name = role == u"owner" ? names[0] : role == u"station" ? lane : names[2];
    Connection connection;
    signIn(connection, server.uri(), name);
    try {
        connection.execute(sql);
        QVERIFY2(allowed, "the statement ran");
    } catch (const DatabaseError &error) {
        QVERIFY2(!allowed, qPrintable(error.text()));
        QVERIFY2(error.text().contains(QStringLiteral("permission denied")) ||
                     error.text().contains(QStringLiteral("must be owner")),
                 qPrintable(error.text()));
    }
}

QTEST_GUILESS_MAIN(TestSiteMove)
#include "tst_sitemove.moc"
