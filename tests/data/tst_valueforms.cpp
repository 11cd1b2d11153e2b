#include <QtTest>

#include "data/query.h"
#include "data/statement.h"
#include "testdatabase.h"

// How stored values read back, and how the program writes them.
class TestValueForms : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsStoredForms_data();
    void readsStoredForms();
    void writesDateTimeAsJulianDay();
    void textInNumberColumnSurvivesARoundTrip();
    void textsOfEveryLengthSurviveARoundTrip_data();
    void textsOfEveryLengthSurviveARoundTrip();
    void declaredTypeGivesKindAndLength_data();
    void declaredTypeGivesKindAndLength();
};

// clang-format off
void TestValueForms::readsStoredForms_data() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("storedSql");  // SQL literal as stored
    QTest::addColumn<QString>("text");       // the field's text after reading

    QTest::newRow("decimal exact") << "毛重" << "12.345" << "12.345";
    QTest::newRow("decimal rounded to four places") << "毛重" << "12.34567" << "12.3457";
    QTest::newRow("decimal integer") << "毛重" << "30" << "30";
    QTest::newRow("decimal negative") << "净重" << "-20.5" << "-20.5";
    QTest::newRow("decimal null") << "毛重" << "NULL" << "";
    QTest::newRow("decimal as text") << "毛重" << "'7.25'" << "7.25";
    QTest::newRow("julian day") << "毛重日期" << "2461022.8369097222" << "2025-12-13 08:05:09";
    QTest::newRow("day number") << "毛重日期" << "46004.5" << "2025-12-13 12:00:00";
    QTest::newRow("text date-time") << "毛重日期" << "'2025-12-13 08:05:09'" << "2025-12-13 08:05:09";
    QTest::newRow("text with T") << "毛重日期" << "'2025-12-13T08:05:09'" << "2025-12-13 08:05:09";
    QTest::newRow("text with ms") << "毛重日期" << "'2025-12-13 08:05:09.042'" << "2025-12-13 08:05:09.042";
    QTest::newRow("date alone") << "毛重日期" << "'2025-12-13'" << "2025-12-13 00:00:00";
    QTest::newRow("time alone") << "毛重日期" << "'08:05:09'" << "1899-12-30 08:05:09";
    QTest::newRow("unreadable date kept as text") << "毛重日期" << "'昨天'" << "昨天";
    QTest::newRow("text null") << "客户" << "NULL" << "";
    QTest::newRow("text") << "客户" << "'豫Z6666'" << "豫Z6666";
}
// clang-format on

void TestValueForms::readsStoredForms() {
    QFETCH(QString, column);
    QFETCH(QString, storedSql);
    QFETCH(QString, text);
    TestDatabase db;
    db.outside(
        QStringLiteral("INSERT INTO bangdan (票号, %1) VALUES ('1', %2)").arg(column, storedSql));
    Query query(db.transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    QCOMPARE(query.rowCount(), 1);
    QCOMPARE(query.text(query.requireField(column)), text);
}

void TestValueForms::writesDateTimeAsJulianDay() {
    TestDatabase db;
    db.addTicket(QStringLiteral("1"));
    Query query(db.transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    query.edit();
    query.setValue(QStringLiteral("毛重日期"),
                   Value::dateTime(QDateTime(QDate(2025, 12, 13), QTime(8, 5, 9))));
    query.setText(query.requireField(QStringLiteral("毛重")), QStringLiteral("12.34567"));
    query.applyUpdates();
    db.transaction().commitRetaining();

    const QVariantList stored = db.outside(
        QStringLiteral("SELECT typeof(毛重日期) || ' ' || printf('%.4f', 毛重日期) || ' ' || "
                       "datetime(毛重日期) || ' ' || typeof(毛重) || ' ' || 毛重 FROM bangdan"));
    QCOMPARE(stored.value(0).toString(),
             QStringLiteral("real 2461022.8369 2025-12-13 08:05:09 real 12.3457"));
}

// A file only: a server's number and date columns refuse text.
void TestValueForms::textInNumberColumnSurvivesARoundTrip() {
    // Every loaded row is written back on the next save; a value the program cannot read as
    // its kind must come back unchanged, not as NULL.
    TestDatabase db;
    // SQLite's column types are only a preference: text that does not look like a number is stored
    // as text even in a number column.
    db.outside(
        QStringLiteral("INSERT INTO bangdan (票号, 毛重, 皮重日期) VALUES ('1', 'abc', '下午')"));
    Query query(db.transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    query.edit();
    // Only the remark changes, so the weight and the date reach the save just as they were loaded.
    query.setValue(QStringLiteral("备注"), Value(QStringLiteral("x")));
    query.applyUpdates();
    db.transaction().commitRetaining();
    // In SQL, joining with NULL gives NULL, so losing either value would spoil the whole text and
    // fail the comparison.
    QCOMPARE(db.outside(QStringLiteral("SELECT 毛重 || '|' || 皮重日期 FROM bangdan"))
                 .value(0)
                 .toString(),
             QStringLiteral("abc|下午"));
}

// clang-format off
void TestValueForms::textsOfEveryLengthSurviveARoundTrip_data() {
    QTest::addColumn<QByteArray>("stored");  // the bytes in the file
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("22 bytes, held inline") << QByteArray("1234567890123456789012");
    QTest::newRow("23 bytes, held apart") << QByteArray("12345678901234567890123");
    QTest::newRow("long CJK") << QString(40, u'磅').toUtf8();
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\xc3(");
}
// clang-format on

void TestValueForms::textsOfEveryLengthSurviveARoundTrip() {
    // The remark is rewritten by a save of its row; the customer must come back byte for byte.
    QFETCH(QByteArray, stored);
    TestDatabase db;
    db.outside(QStringLiteral("INSERT INTO bangdan (票号, 客户) VALUES ('1', CAST(X'%1' AS TEXT))")
                   .arg(QString::fromLatin1(stored.toHex())));
    Query query(db.transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    const Value copy = query.value(QStringLiteral("客户"));
    QCOMPARE(QByteArray(copy.utf8().data(), qsizetype(copy.utf8().size())), stored);
    QVERIFY(copy == query.valueAt(0, query.requireField(QStringLiteral("客户"))));
    query.edit();
    query.setValue(QStringLiteral("备注"), Value(QStringLiteral("x")));
    query.applyUpdates();
    db.transaction().commitRetaining();
    QCOMPARE(
        db.outside(QStringLiteral("SELECT hex(客户) FROM bangdan")).value(0).toString().toLatin1(),
        stored.toHex().toUpper());
}

void TestValueForms::declaredTypeGivesKindAndLength_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("length");

    // The length comes from a closed bracket with a single number in it. CHARACTER(10, 2)
    // therefore gives 0, the empty bracket in NCHAR() VARYING(8) is passed over for the 8, and a
    // bracket left open gives 0.
    QTest::newRow("varchar") << "VARCHAR(30)" << int(FieldKind::Text) << 30;
    QTest::newRow("lower case, blanks") << " varchar ( 12 ) " << int(FieldKind::Text) << 12;
    QTest::newRow("two numbers") << "CHARACTER(10, 2)" << int(FieldKind::Text) << 0;
    QTest::newRow("later bracket") << "NCHAR() VARYING(8)" << int(FieldKind::Text) << 8;
    QTest::newRow("unclosed") << "VARCHAR(30" << int(FieldKind::Text) << 0;
    QTest::newRow("text") << "TEXT" << int(FieldKind::Text) << 0;
    QTest::newRow("decimal") << "NUMERIC(8,3)" << int(FieldKind::Decimal) << 0;
    QTest::newRow("integer") << "INTEGER" << int(FieldKind::Integer) << 0;
}

// A text column's length comes from its declared type; other kinds have none.
void TestValueForms::declaredTypeGivesKindAndLength() {
    QFETCH(QString, declared);
    QFETCH(int, kind);
    QFETCH(int, length);
    // Starting at -1, which no row expects, shows that the size is set even when the answer is 0.
    int size = -1;
    QCOMPARE(int(FieldDef::kindOfDeclaredType(declared, &size)), kind);
    QCOMPARE(size, length);
}

// The tests need an event loop but no window system. The moc file has to be included because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestValueForms)
#include "tst_valueforms.moc"
