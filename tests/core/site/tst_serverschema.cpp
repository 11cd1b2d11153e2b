#include <QtTest>

#include "core/site/serverschema.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"
#include "pgserver.h"
#include "testdatabase.h"

namespace {

QStringList column(Connection &connection, const QString &sql) {
    Statement statement(connection, sql);
    QStringList out;
    while (statement.step())
        out << statement.value(0, FieldKind::Text).asText();
    return out;
}

// A database of its own on the test server, connected, with the tables made unless asked not to.
struct ServerDatabase {
    explicit ServerDatabase(bool withSchema = true) {
        if (!database.isValid())
            return;
        connection.setDatabaseName(database.uri());
        connection.open();
        if (withSchema)
            createServerSchema(connection);
    }
    PgTestDatabase database;
    Connection connection;
};

}  // namespace

Q_DECLARE_METATYPE(Value)

class TestServerSchema : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdsTheProgramsValues_data();
    void holdsTheProgramsValues();
    void ticketNumbersOrderByteWise();
    void usedDatabaseIsLeftAsItWas();
    void fileColumnsAreTheServersOwn();
};

void TestServerSchema::holdsTheProgramsValues_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("kind");
    QTest::addColumn<Value>("value");
    const auto kind = [](FieldKind k) { return int(k); };
    const QDateTime first(QDate(1, 1, 1), QTime(0, 0, 0, 1));
    const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
    QTest::newRow("largest weight")
        << "bangdan"
        << "毛重" << kind(FieldKind::Decimal) << Value::decimalUnits(999999999999999999LL);
    QTest::newRow("negative weight")
        << "bangdan"
        << "净重" << kind(FieldKind::Decimal) << Value::decimalUnits(-999999999999999999LL);
    QTest::newRow("four fraction digits")
        << "bangdan"
        << "皮重" << kind(FieldKind::Decimal) << Value::decimalUnits(1);
    QTest::newRow("year 1") << "bangdan"
                            << "毛重日期" << kind(FieldKind::DateTime) << Value::dateTime(first);
    QTest::newRow("year 9999") << "bangdan"
                               << "皮重日期" << kind(FieldKind::DateTime) << Value::dateTime(last);
    QTest::newRow("longest remark")
        << "bangdan"
        << "备注" << kind(FieldKind::Text) << Value(QString(100, QChar(0x78C5)));
    QTest::newRow("longest ticket number")
        << "bangdan"
        << "票号" << kind(FieldKind::Text) << Value(QString(30, u'9'));
    QTest::newRow("password hash")
        << "yonghu"
        << "kouling" << kind(FieldKind::Text)
        << Value(QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$") + QString(97, u'A'));
    QTest::newRow("station name") << "tongxun"
                                  << "站名" << kind(FieldKind::Text)
                                  << Value(QString(30, QChar(0x7AD9)));
    QTest::newRow("largest integer") << "tongxun"
                                     << "波特率" << kind(FieldKind::Integer)
                                     << Value::integer(std::numeric_limits<qint64>::max());
}

void TestServerSchema::holdsTheProgramsValues() {
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, kind);
    QFETCH(Value, value);
    PG_REQUIRE_SERVER();
    ServerDatabase server;
    QVERIFY(server.database.isValid());
    Connection &connection = server.connection;

    // A ticket needs its number; the other tables take a row of one value.
    const bool numbered = table == u"bangdan" && column != u"票号";
    Statement insert(connection, QStringLiteral("INSERT INTO %1 (%2%3) VALUES (?%4)")
                                     .arg(quotedIdentifier(table), quotedIdentifier(column),
                                          numbered ? QStringLiteral(", 票号") : QString(),
                                          numbered ? QStringLiteral(", '1'") : QString()));
    insert.bind(1, value);
    insert.execute();
    Statement read(
        connection,
        QStringLiteral("SELECT %2 FROM %1").arg(quotedIdentifier(table), quotedIdentifier(column)));
    QVERIFY(read.step());
    const Value back = read.value(0, FieldKind(kind));
    QCOMPARE(back.type(), value.type());
    QVERIFY2(back == value, qPrintable(back.asText() + QStringLiteral(" != ") + value.asText()));
}

void TestServerSchema::ticketNumbersOrderByteWise() {
    PG_REQUIRE_SERVER();
    ServerDatabase server;
    QVERIFY(server.database.isValid());
    Connection &connection = server.connection;
    // SQLite compares texts by their bytes; the server must give the same order and ranges.
    connection.execute(QStringLiteral(
        "INSERT INTO bangdan (票号) VALUES ('b'), ('B'), ('中'), ('a'), ('20251213001')"));
    QCOMPARE(column(connection, QStringLiteral("SELECT 票号 FROM bangdan ORDER BY 票号")),
             QStringList({"20251213001", "B", "a", "b", "中"}));
    QCOMPARE(column(connection,
                    QStringLiteral("SELECT 票号 FROM bangdan WHERE 票号 >= 'B' AND 票号 < 'b'")),
             QStringList({"B", "a"}));
}

void TestServerSchema::usedDatabaseIsLeftAsItWas() {
    PG_REQUIRE_SERVER();
    ServerDatabase server(false);
    QVERIFY(server.database.isValid());
    Connection &connection = server.connection;
    connection.execute(QStringLiteral("CREATE TABLE yonghu (mingcheng text)"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, createServerSchema(connection));
    // Made whole or not at all: the tables before the one that failed are gone too.
    QCOMPARE(column(connection, QStringLiteral("SELECT relname::text FROM pg_class WHERE relkind "
                                               "= 'r' AND relnamespace = 'public'::regnamespace")),
             QStringList({"yonghu"}));
}

// A value that fits the file's column fits the server's: every column a new file has (but
// the file's own search helpers) is on the server under the server's name, of the same kind and
// width.
void TestServerSchema::fileColumnsAreTheServersOwn() {
    PG_REQUIRE_SERVER();
    ServerDatabase server;
    QVERIFY(server.database.isValid());
    TestDatabase file;
    QVERIFY(file.isValid());
    const QVariantList fileColumns = file.outside(QStringLiteral(
        "SELECT lower(m.name) || '.' || lower(c.name) || ' ' || CASE WHEN upper(c.type) LIKE "
        "'VARCHAR(%' THEN 'text ' || CAST(substr(c.type, 9) AS INTEGER) ELSE upper(c.type) END "
        "FROM sqlite_master m, pragma_table_info(m.name) c WHERE m.type = 'table' AND m.name "
        "NOT LIKE 'bangdan_values_%' ORDER BY 1"));
    QVERIFY(fileColumns.size() > 40);
    const QStringList serverColumns = column(
        server.connection,
        QStringLiteral("SELECT table_name || '.' || column_name || ' ' || CASE data_type WHEN "
                       "'character varying' THEN 'text ' || character_maximum_length WHEN "
                       "'bigint' THEN 'INTEGER' WHEN 'numeric' THEN 'NUMERIC(8,3)' WHEN "
                       "'timestamp without time zone' THEN 'DATETIME' ELSE data_type END FROM "
                       "information_schema.columns WHERE table_schema = current_schema()"));
    QStringList missing;
    for (const QVariant &fileColumn : fileColumns)
        if (!serverColumns.contains(fileColumn.toString()))
            missing << fileColumn.toString();
    QCOMPARE(missing, QStringList());
}

QTEST_GUILESS_MAIN(TestServerSchema)
#include "tst_serverschema.moc"
