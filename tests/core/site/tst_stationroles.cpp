#include <QUrl>
#include <QtTest>
#include <thread>

#include "core/account/login.h"
#include "core/account/password.h"
#include "core/account/passwordchange.h"
#include "core/database.h"
#include "core/listcommands.h"
#include "core/site/serverroles.h"
#include "core/site/serverschema.h"
#include "core/site/sitemove.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/query.h"
#include "data/statement.h"
#include "pgserver.h"
#include "scripteddialogs.h"

namespace {

QString signedInUri(QString uri, const QString &role) {
    return uri.replace(
        QStringLiteral("user=postgres"),
        QStringLiteral("user=") + QString::fromLatin1(QUrl::toPercentEncoding(role)));
}

void signIn(Connection &connection, const QString &uri, const QString &role) {
    connection.setDatabaseName(signedInUri(uri, role));
    connection.open();
}

QString scalar(Connection &connection, const QString &sql) {
    Statement statement(connection, sql);
    return statement.step() && !statement.isNull(0) ? statement.value(0, FieldKind::Text).asText()
                                                    : QString();
}

QString rows(Connection &connection, const QString &sql) {
    Statement statement(connection, sql);
    QStringList out;
    while (statement.step())
        out << statement.value(0, FieldKind::Text).asText();
    return out.join(u'\n');
}

// A site's server as `bangdan-db migrate` and `roles` leave it, with two stations of its own
// and the operator "操作员" (empty password) and "司磅" (password "司磅口令"). Roles belong to the
// whole cluster: each site's names are its own.
struct Site {
    Site() {
        if (!database.isValid())
            return;
        static int sites = 0;
        const QString prefix = QStringLiteral("roles%1_").arg(++sites);
        roles = {prefix + QStringLiteral("owner"), prefix + QStringLiteral("stations"),
                 prefix + QStringLiteral("office")};
        lane1 = prefix + QStringLiteral("lane\"1");
        lane2 = prefix + QStringLiteral("lane2");
        admin.setDatabaseName(database.uri());
        admin.open();
        createServerSchema(admin);
        serverschema::upgrade(admin);
        createSiteRoles(admin, roles);
        createStationRole(admin, roles.station, lane1);
        createStationRole(admin, roles.station, lane2);
        Statement users(admin,
                        QStringLiteral("INSERT INTO yonghu (mingcheng, kouling) VALUES ('操作员', "
                                       "?), ('司磅', ?)"));
        users.bind(1, Value(password::hash(QString())));
        users.bind(2, Value(password::hash(QStringLiteral("司磅口令"))));
        users.execute();
    }
    QString storedHash(const QString &user) {
        Statement find(admin, QStringLiteral("SELECT kouling FROM yonghu WHERE mingcheng = ?"));
        find.bind(1, Value(user));
        return find.step() ? find.value(0, FieldKind::Text).asText() : QString();
    }
    PgTestDatabase database;
    Connection admin;
    SiteRoles roles;
    QString lane1, lane2;
};

}  // namespace

class TestStationRoles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stationCannotEndAnotherStation();
    void stationCannotSetAnotherUsersPassword_data();
    void stationCannotSetAnotherUsersPassword();
    void stationChangesItsOperatorsPassword();
    void passwordKeptAsTextIsReplacedAtLogin();
    void groupWithWiderRightsIsRefused();
    void serverChecksTheNetWeight_data();
    void serverChecksTheNetWeight();
    void upgradeGivesAnOlderServerTheIndexesAndTheCheck();
    void crossedSavesAreSavedAgain();
    void stationOnlyAppendsToTheRecord();
};

void TestStationRoles::stationCannotEndAnotherStation() {
    PG_REQUIRE_SERVER();
    Site site;
    QVERIFY(site.database.isValid());
    Connection other;
    signIn(other, site.database.uri(), site.lane2);
    const QString pid = scalar(other, QStringLiteral("SELECT pg_backend_pid()::text"));
    Connection lane;
    signIn(lane, site.database.uri(), site.lane1);
    for (const QString &sql :
         {QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid),
          QStringLiteral("SELECT pg_cancel_backend(%1)").arg(pid),
          QStringLiteral("ALTER ROLE %1 NOLOGIN").arg(quotedIdentifier(site.lane2)),
          QStringLiteral("ALTER ROLE %1 PASSWORD NULL").arg(quotedIdentifier(site.lane2)),
          QStringLiteral("ALTER ROLE %1 PASSWORD NULL").arg(quotedIdentifier(site.roles.station)),
          QStringLiteral("GRANT %1 TO %2")
              .arg(quotedIdentifier(site.lane2), quotedIdentifier(site.lane1))}) {
        QVERIFY_THROWS_EXCEPTION(DatabaseError, lane.execute(sql));
    }
    // The other station's session carries on.
    QCOMPARE(scalar(other, QStringLiteral("SELECT 1")), QStringLiteral("1"));
    // Its own sign-in stays its own to keep.
    lane.execute(QStringLiteral("ALTER ROLE %1 PASSWORD NULL").arg(quotedIdentifier(site.lane1)));
    // The group signs in as no one.
    Connection group;
    QVERIFY_THROWS_EXCEPTION(DatabaseError, signIn(group, site.database.uri(), site.roles.station));
}

void TestStationRoles::stationCannotSetAnotherUsersPassword_data() {
    QTest::addColumn<QString>("sql");
    QTest::newRow("update") << "UPDATE yonghu SET kouling = '' WHERE mingcheng = '司磅'";
    QTest::newRow("read the hashes") << "SELECT kouling FROM yonghu";
    QTest::newRow("function with no proof")
        << "SELECT bangdan_kouling_change('司磅', '', "
           "'$argon2id$v=19$m=65536,t=2,p=1$AAAAAAAAAAAAAAAAAAAAAA$"
           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA')::int";
    QTest::newRow("function with the form as proof")
        << "SELECT bangdan_kouling_change('司磅', (SELECT form FROM bangdan_kouling_form('司磅')), "
           "'$argon2id$v=19$m=65536,t=2,p=1$AAAAAAAAAAAAAAAAAAAAAA$"
           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA')::int";
    QTest::newRow("function storing a plain password")
        << "SELECT bangdan_kouling_change('操作员', '', 'x')::int";
}

void TestStationRoles::stationCannotSetAnotherUsersPassword() {
    QFETCH(QString, sql);
    PG_REQUIRE_SERVER();
    Site site;
    QVERIFY(site.database.isValid());
    const QString before = site.storedHash(QStringLiteral("司磅"));
    const QString operatorBefore = site.storedHash(QStringLiteral("操作员"));
    Connection lane;
    signIn(lane, site.database.uri(), site.lane1);
    try {
        Statement statement(lane, sql);
        QVERIFY(statement.step());
        // A change the function refused: nothing stored.
        QCOMPARE(statement.value(0, FieldKind::Integer).asInteger(), 0);
    } catch (const DatabaseError &) {
    }
    QCOMPARE(site.storedHash(QStringLiteral("司磅")), before);
    QCOMPARE(site.storedHash(QStringLiteral("操作员")), operatorBefore);
}

void TestStationRoles::stationChangesItsOperatorsPassword() {
    PG_REQUIRE_SERVER();
    Site site;
    QVERIFY(site.database.isValid());
    Database database;
    database.connection().setDatabaseName(signedInUri(site.database.uri(), site.lane1));
    database.connection().open();
    database.transaction().start();
    QVERIFY(serverschema::hasPasswordFunctions(database.connection()));
    const auto admitted = [&](const QString &typed) {
        return checkLogin(database, QStringLiteral("操作员"), typed, [](bool) {});
    };
    QVERIFY(admitted(QString()));

    ScriptedDialogs wrong;
    wrong.inputs = {QStringLiteral("猜的")};
    changeOperatorPassword(database, wrong);
    QCOMPARE(wrong.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("你输入的口令不正确！")});

    ScriptedDialogs dialogs;
    dialogs.inputs = {QString(), QStringLiteral("新口令"), QStringLiteral("新口令")};
    changeOperatorPassword(database, dialogs);
    QCOMPARE(dialogs.texts(QStringLiteral("message")), QStringList());
    QVERIFY(password::isHash(site.storedHash(QStringLiteral("操作员"))));
    QVERIFY(password::matches(site.storedHash(QStringLiteral("操作员")), QStringLiteral("新口令")));
    QVERIFY(admitted(QStringLiteral("新口令")));
    QVERIFY(!admitted(QString()));
    // The other user is untouched.
    QVERIFY(password::matches(site.storedHash(QStringLiteral("司磅")), QStringLiteral("司磅口令")));
}

void TestStationRoles::passwordKeptAsTextIsReplacedAtLogin() {
    PG_REQUIRE_SERVER();
    Site site;
    QVERIFY(site.database.isValid());
    site.admin.execute(
        QStringLiteral("UPDATE yonghu SET kouling = '旧口令' WHERE mingcheng = '司磅'"));
    Database database;
    database.connection().setDatabaseName(signedInUri(site.database.uri(), site.lane2));
    database.connection().open();
    database.transaction().start();
    QVERIFY(!checkLogin(database, QStringLiteral("司磅"), QStringLiteral("旧"), [](bool) {}));
    QCOMPARE(site.storedHash(QStringLiteral("司磅")), QStringLiteral("旧口令"));
    QVERIFY(checkLogin(database, QStringLiteral("司磅"), QStringLiteral("旧口令"), [](bool) {}));
    QVERIFY(password::matches(site.storedHash(QStringLiteral("司磅")), QStringLiteral("旧口令")));
    QVERIFY(password::isHash(site.storedHash(QStringLiteral("司磅"))));
}

void TestStationRoles::groupWithWiderRightsIsRefused() {
    PG_REQUIRE_SERVER();
    Site site;
    QVERIFY(site.database.isValid());
    for (const QString &group : {site.roles.owner, QStringLiteral("postgres")})
        QVERIFY_THROWS_EXCEPTION(
            Error, createStationRole(site.admin, group, site.lane1 + QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(Error, createStationRole(site.admin, site.roles.station, site.lane1));
    // A member of the stations' group that may signal every session would hand that on.
    const QString wide = site.roles.station + QStringLiteral("_wide");
    site.admin.execute(QStringLiteral("CREATE ROLE %1 NOLOGIN IN ROLE pg_signal_backend")
                           .arg(quotedIdentifier(wide)));
    QVERIFY_THROWS_EXCEPTION(Error,
                             createStationRole(site.admin, wide, wide + QStringLiteral("_lane")));
    QVERIFY(!createStationRole(site.admin, site.roles.station, site.lane1 + QStringLiteral("3")));
}

void TestStationRoles::serverChecksTheNetWeight_data() {
    QTest::addColumn<QString>("gross");
    QTest::addColumn<QString>("tare");
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("capitals");
    QTest::addColumn<bool>("stored");
    QTest::newRow("heavier minus lighter") << "32.46"
                                           << "12.2"
                                           << "20.26"
                                           << "贰拾点贰陆" << true;
    QTest::newRow("gross lighter than tare") << "12.2"
                                             << "32.46"
                                             << "20.26"
                                             << "贰拾点贰陆" << true;
    QTest::newRow("weighed once") << "32.46"
                                  << ""
                                  << ""
                                  << "" << true;
    QTest::newRow("a net made up") << "32.46"
                                   << "12.2"
                                   << "30"
                                   << "叁拾" << false;
    QTest::newRow("a net of one weight") << "32.46"
                                         << ""
                                         << "32.46"
                                         << "叁拾贰点肆陆" << false;
    QTest::newRow("no net of two") << "32.46"
                                   << "12.2"
                                   << ""
                                   << "" << false;
    QTest::newRow("capitals without a net") << "32.46"
                                            << ""
                                            << ""
                                            << "叁拾" << false;
    QTest::newRow("a net without capitals") << "32.46"
                                            << "12.2"
                                            << "20.26"
                                            << "" << false;
}

void TestStationRoles::serverChecksTheNetWeight() {
    QFETCH(QString, gross);
    QFETCH(QString, tare);
    QFETCH(QString, net);
    QFETCH(QString, capitals);
    QFETCH(bool, stored);
    PG_REQUIRE_SERVER();
    Site site;
    QVERIFY(site.database.isValid());
    Connection lane;
    signIn(lane, site.database.uri(), site.lane1);
    const auto number = [](const QString &text) {
        return text.isEmpty() ? Value()
                              : Value::decimalUnits(qint64(text.toDouble() * 10000 + 0.5));
    };
    const auto text = [](const QString &t) { return t.isEmpty() ? Value() : Value(t); };
    const auto write = [&](const QString &sql) {
        Statement statement(lane, sql);
        statement.bind(1, number(gross));
        statement.bind(2, number(tare));
        statement.bind(3, number(net));
        statement.bind(4, text(capitals));
        statement.execute();
    };
    site.admin.execute(QStringLiteral("INSERT INTO bangdan (票号) VALUES ('2')"));
    for (const QString &sql :
         {QStringLiteral(
              "INSERT INTO bangdan (毛重, 皮重, 净重, 大写, 票号) VALUES (?, ?, ?, ?, '1')"),
          QStringLiteral(
              "UPDATE bangdan SET 毛重 = ?, 皮重 = ?, 净重 = ?, 大写 = ? WHERE 票号 = '2'")}) {
        try {
            write(sql);
            QVERIFY2(stored, qPrintable(sql));
        } catch (const DatabaseError &error) {
            QVERIFY2(!stored, qPrintable(error.text()));
            QCOMPARE(error.kind(), DatabaseError::Kind::Refused);
            QVERIFY2(error.text().startsWith(QStringLiteral("磅单 ")) &&
                         (error.text().endsWith(QStringLiteral("的净重与毛重、皮重不符，未保存")) ||
                          error.text().endsWith(QStringLiteral("的大写与净重不符，未保存"))),
                     qPrintable(error.text()));
        }
    }
    QCOMPARE(
        scalar(site.admin, QStringLiteral("SELECT count(*) FROM bangdan WHERE 毛重 IS NOT NULL")),
        stored ? QStringLiteral("2") : QStringLiteral("0"));
}

void TestStationRoles::upgradeGivesAnOlderServerTheIndexesAndTheCheck() {
    PG_REQUIRE_SERVER();
    PgTestDatabase server;
    QVERIFY(server.isValid());
    Connection admin;
    admin.setDatabaseName(server.uri());
    admin.open();
    createServerSchema(admin);
    serverschema::upgrade(admin);
    // As a server an older program made: no btree on the plates, no check, a station that
    // changes the hashes itself, no chained record, and a ticket stored with a net of its own.
    admin.execute(QStringLiteral(
        "DROP TABLE jilu; DROP INDEX bangdan_车号, bangdan_客户, bangdan_车号_未完成; DROP TRIGGER "
        "bangdan_net_check "
        "ON bangdan; DROP FUNCTION bangdan_net_check(); DROP FUNCTION bangdan_kouling_form(text), "
        "bangdan_kouling_matches(text, text), bangdan_kouling_change(text, text, text); "
        "INSERT INTO bangdan (票号, 毛重, 皮重, 净重, 大写) VALUES ('1', 30, 10, 25, '贰拾伍')"));
    const QString older = QStringLiteral("older_lanes");
    admin.execute(
        QStringLiteral("CREATE ROLE %1 NOLOGIN; GRANT SELECT, UPDATE (kouling) ON yonghu TO %1")
            .arg(older));

    QStringList added;
    for (const serverschema::StepDone &step : sitemove::upgradeServer(server.uri()))
        if (step.added)
            added << step.description;
    QCOMPARE(added,
             (QStringList{QStringLiteral("车号的索引（bangdan_车号）"),
                          QStringLiteral("客户的索引（bangdan_客户）"),
                          QStringLiteral("车号的未完成磅单的索引（bangdan_车号_未完成）"),
                          QStringLiteral("净重的核对（触发器 bangdan_net_check）"),
                          QStringLiteral("口令的核对与修改函数（bangdan_kouling_change），"
                                         "磅站不再直接读写口令"),
                          QStringLiteral("磅单的链式记录表（jilu，磅站只能追加，不能修改或删除）"),
                          QStringLiteral("链式记录的起点（每张已有磅单一行“起点”）")}));
    // The ticket stored before is the record's first row.
    QCOMPARE(scalar(admin, QStringLiteral("SELECT 种类 || ' ' || 票号 FROM jilu ORDER BY 序号")),
             QStringLiteral("起点 1"));
    for (const serverschema::StepDone &step : sitemove::upgradeServer(server.uri()))
        QVERIFY2(!step.added, qPrintable(step.description));
    // The older station's rights on the hashes are gone; it calls the functions instead.
    QCOMPARE(
        scalar(admin, QStringLiteral("SELECT has_column_privilege('%1', 'yonghu', 'kouling', "
                                     "'SELECT')::int::text || has_table_privilege('%1', 'yonghu', "
                                     "'UPDATE')::int::text || has_function_privilege('%1', "
                                     "'bangdan_kouling_change(text, text, text)', "
                                     "'EXECUTE')::int::text")
                          .arg(older)),
        QStringLiteral("001"));
    // The typed plate's question reads the index.
    admin.execute(QStringLiteral("SET enable_seqscan = off"));
    QVERIFY(rows(admin,
                 QStringLiteral("EXPLAIN SELECT 票号 FROM bangdan WHERE 车号 = 'A' AND 票号 <> 'B' "
                                "AND (毛重 is null) <> (皮重 is null) ORDER BY 票号 DESC LIMIT 1"))
                .contains(QStringLiteral("bangdan_车号_未完成")));
    // A ticket stored before keeps its values, and its other columns can still be changed.
    admin.execute(QStringLiteral("UPDATE bangdan SET 备注 = '旧单' WHERE 票号 = '1'"));
    QVERIFY_THROWS_EXCEPTION(
        DatabaseError,
        admin.execute(QStringLiteral("UPDATE bangdan SET 皮重 = 11 WHERE 票号 = '1'")));
    admin.execute(QStringLiteral("DROP OWNED BY %1; DROP ROLE %1").arg(older));
}

void TestStationRoles::crossedSavesAreSavedAgain() {
    PG_REQUIRE_SERVER();
    Site site;
    QVERIFY(site.database.isValid());
    site.admin.execute(QStringLiteral("INSERT INTO bangdan (票号) VALUES ('1'), ('2')"));
    const QString deadlocks = QStringLiteral(
        "SELECT deadlocks::text FROM pg_stat_database WHERE datname = current_database()");
    const QString before = scalar(site.admin, deadlocks);

    Database database;
    database.connection().setDatabaseName(signedInUri(site.database.uri(), site.lane1));
    database.connection().open();
    database.transaction().start();
    Query tickets(database.transaction());
    tickets.setSql(QStringLiteral("select 票号, 备注 from bangdan order by 票号"));
    tickets.open();
    // Edited 1, then 2: written in that order.
    for (int row = 0; row < 2; ++row) {
        tickets.moveTo(row);
        tickets.edit();
        tickets.setValue(QStringLiteral("备注"), Value(QStringLiteral("本站")));
        tickets.post();
    }

    // Another station, of an older program, changes the same two tickets the other way round
    // (their supervisor):
    // it holds 2, waits until this station holds 1 and waits for 2, then asks for 1.
    Connection other;
    signIn(other, site.database.uri(), site.lane2);
    other.execute(QStringLiteral("SET lock_timeout = 0"));
    std::optional<QString> otherFailure;
    std::thread otherStation([&] {
        try {
            other.execute(QStringLiteral(
                "DO ' BEGIN "
                "UPDATE bangdan SET 监磅员 = ''他站'' WHERE 票号 = ''2''; "
                "FOR i IN 1..6000 LOOP "
                "EXIT WHEN EXISTS (SELECT 1 FROM pg_locks WHERE NOT granted AND pid <> "
                "pg_backend_pid()); PERFORM pg_sleep(0.01); END LOOP; "
                "UPDATE bangdan SET 监磅员 = ''他站'' WHERE 票号 = ''1''; END '"));
        } catch (const DatabaseError &error) {
            otherFailure = error.text();
        }
    });
    // Wait until the other station holds ticket 2.
    QTRY_VERIFY_WITH_TIMEOUT(
        scalar(site.admin, QStringLiteral("SELECT count(*) FROM pg_locks l JOIN "
                                          "pg_class c ON c.oid = l.relation "
                                          "WHERE c.relname = 'bangdan' AND "
                                          "l.mode = 'RowExclusiveLock'")) != u"0",
        30000);
    ScriptedDialogs dialogs;
    listcommands::apply(tickets, dialogs, MessageStyle::Error);
    otherStation.join();
    QVERIFY2(dialogs.texts().isEmpty(), qPrintable(dialogs.texts().join(u'\n')));
    QVERIFY(!tickets.hasPendingChanges());
    // The server broke the deadlock by undoing one of the two: this station's save went through
    // all the same, whole.
    // The server counts it once the undone session flushes its statistics, which a loaded
    // machine may put off for seconds.
    QTRY_VERIFY_WITH_TIMEOUT(scalar(site.admin, deadlocks) != before, 30000);
    // Each station's change is kept: the other's, in a column this one did not change.
    QCOMPARE(
        scalar(site.admin, QStringLiteral("SELECT string_agg(备注 || 监磅员, ',' ORDER BY 票号) "
                                          "FROM bangdan")),
        QStringLiteral("本站他站,本站他站"));
    QVERIFY2(
        !otherFailure || otherFailure->contains(QStringLiteral("与其他磅站同时保存，请再保存一次")),
        qPrintable(*otherFailure));
}

// A station adds rows to the chained record and never changes or removes one.
void TestStationRoles::stationOnlyAppendsToTheRecord() {
    PG_REQUIRE_SERVER();
    Site site;
    QVERIFY(site.database.isValid());
    Connection lane;
    signIn(lane, site.database.uri(), site.lane1);
    lane.execute(
        QStringLiteral("INSERT INTO jilu (序号, 时间, 种类, 前哈希, 哈希) VALUES (1, "
                       "now(), '设置', 'a', 'b')"));
    QCOMPARE(scalar(lane, QStringLiteral("SELECT count(*)::text FROM jilu")), QStringLiteral("1"));
    for (const QString &sql : {QStringLiteral("UPDATE jilu SET 内容 = 'x'"),
                               QStringLiteral("DELETE FROM jilu"), QStringLiteral("TRUNCATE jilu")})
        QVERIFY_THROWS_EXCEPTION(DatabaseError, lane.execute(sql));
    QCOMPARE(scalar(site.admin, QStringLiteral("SELECT count(*)::text FROM jilu")),
             QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestStationRoles)
#include "tst_stationroles.moc"
