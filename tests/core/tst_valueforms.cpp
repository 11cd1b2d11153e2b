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
    void writesStoredForms_data();
    void writesStoredForms();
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

    // Forms only a file holds (Julian days and day numbers in REAL storage, a time without a
    // date, text where a date belongs) are read on SQLite alone: a server's column types
    // refuse them.
    const bool anywhere = true, fileOnly = false;
    const std::tuple<const char *, const char *, const char *, const char *, bool> forms[] = {
        {"decimal exact", "毛重", "12.345", "12.345", anywhere},
        {"decimal rounded to four places", "毛重", "12.34567", "12.3457", anywhere},
        {"decimal integer", "毛重", "30", "30", anywhere},
        {"decimal negative", "净重", "-20.5", "-20.5", anywhere},
        {"decimal null", "毛重", "NULL", "", anywhere},
        {"decimal as text", "毛重", "'7.25'", "7.25", anywhere},
        {"julian day", "毛重日期", "2461022.8369097222", "2025-12-13 08:05:09", fileOnly},
        {"day number", "毛重日期", "46004.5", "2025-12-13 12:00:00", fileOnly},
        {"text date-time", "毛重日期", "'2025-12-13 08:05:09'", "2025-12-13 08:05:09", anywhere},
        {"text with T", "毛重日期", "'2025-12-13T08:05:09'", "2025-12-13 08:05:09", anywhere},
        {"text with ms", "毛重日期", "'2025-12-13 08:05:09.042'", "2025-12-13 08:05:09.042", anywhere},
        {"date alone", "毛重日期", "'2025-12-13'", "2025-12-13 00:00:00", anywhere},
        // The calendar's edges, as a server's text of a time counts them.
        {"leap day", "毛重日期", "'2024-02-29 07:30:15.5'", "2024-02-29 07:30:15.500", anywhere},
        {"leap day of a 400th year", "毛重日期", "'2000-02-29 23:59:59.999'", "2000-02-29 23:59:59.999", anywhere},
        {"the day before March of a century", "毛重日期", "'1900-02-28 12:00:00'", "1900-02-28 12:00:00", anywhere},
        {"the program's first day", "毛重日期", "'1899-12-30 00:00:01'", "1899-12-30 00:00:01", anywhere},
        {"the last day of a year", "毛重日期", "'2026-12-31 23:59:59'", "2026-12-31 23:59:59", anywhere},
        {"the first year", "毛重日期", "'0001-01-01 00:00:00'", "0001-01-01 00:00:00", anywhere},
        {"the last year", "毛重日期", "'9999-12-31 23:59:59'", "9999-12-31 23:59:59", anywhere},
        {"time alone", "毛重日期", "'08:05:09'", "1899-12-30 08:05:09", fileOnly},
        {"unreadable date kept as text", "毛重日期", "'昨天'", "昨天", fileOnly},
        {"text null", "客户", "NULL", "", anywhere},
        {"text", "客户", "'豫Z6666'", "豫Z6666", anywhere},
    };
    for (const char *engine : testEngines)
        for (const auto &[name, column, stored, text, onServer] : forms)
            if (onServer || qstrcmp(engine, "sqlite") == 0)
                QTest::addRow("%s: %s", engine, name) << QString::fromUtf8(column)
                                                      << QString::fromUtf8(stored)
                                                      << QString::fromUtf8(text);
}
// clang-format on

void TestValueForms::readsStoredForms() {
    QFETCH(QString, column);
    QFETCH(QString, storedSql);
    QFETCH(QString, text);
    OPEN_ROW_DATABASE(db);
    db->outside(
        QStringLiteral("INSERT INTO bangdan (票号, %1) VALUES ('1', %2)").arg(column, storedSql));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    QCOMPARE(query.rowCount(), 1);
    QCOMPARE(query.text(query.requireField(column)), text);
}

void TestValueForms::writesStoredForms_data() {
    QTest::addColumn<QString>("storedSql");  // reads the stored forms back as one text
    QTest::addColumn<QString>("stored");
    QTest::newRow("sqlite: Julian day and REAL")
        << QStringLiteral(
               "SELECT typeof(毛重日期) || ' ' || printf('%.4f', 毛重日期) || ' ' || "
               "datetime(毛重日期) || ' ' || typeof(毛重) || ' ' || 毛重 FROM bangdan")
        << QStringLiteral("real 2461022.8369 2025-12-13 08:05:09 real 12.3457");
    QTest::newRow("postgresql: timestamp and numeric")
        << QStringLiteral(
               "SELECT pg_typeof(毛重日期) || ' ' || 毛重日期 || ' ' || "
               "pg_typeof(毛重) || ' ' || 毛重 FROM bangdan")
        << QStringLiteral("timestamp without time zone 2025-12-13 08:05:09 numeric 12.3457");
}

void TestValueForms::writesStoredForms() {
    QFETCH(QString, storedSql);
    QFETCH(QString, stored);
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    query.edit();
    query.setValue(QStringLiteral("毛重日期"),
                   Value::dateTime(QDateTime(QDate(2025, 12, 13), QTime(8, 5, 9))));
    query.setText(query.requireField(QStringLiteral("毛重")), QStringLiteral("12.34567"));
    query.applyUpdates();
    db->transaction().commitRetaining();
    QCOMPARE(db->outside(storedSql).value(0).toString(), stored);
}

// A file only: a server's number and date columns refuse text.
void TestValueForms::textInNumberColumnSurvivesARoundTrip() {
    // Every loaded row is written back on the next save; a value the program cannot read as
    // its kind must come back unchanged, not as NULL.
    TestDatabase db;
    db.outside(
        QStringLiteral("INSERT INTO bangdan (票号, 毛重, 皮重日期) VALUES ('1', 'abc', '下午')"));
    Query query(db.transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    query.edit();
    query.setValue(QStringLiteral("备注"), Value(QStringLiteral("x")));
    query.applyUpdates();
    db.transaction().commitRetaining();
    QCOMPARE(db.outside(QStringLiteral("SELECT 毛重 || '|' || 皮重日期 FROM bangdan"))
                 .value(0)
                 .toString(),
             QStringLiteral("abc|下午"));
}

// clang-format off
void TestValueForms::textsOfEveryLengthSurviveARoundTrip_data() {
    QTest::addColumn<QByteArray>("stored");  // the bytes in the database
    for (const char *engine : testEngines) {
        QTest::addRow("%s: empty", engine) << QByteArray("");
        QTest::addRow("%s: 22 bytes, held inline", engine) << QByteArray("1234567890123456789012");
        QTest::addRow("%s: 23 bytes, held apart", engine) << QByteArray("12345678901234567890123");
        QTest::addRow("%s: long CJK", engine) << QString(40, u'磅').toUtf8();
    }
    // A server keeps its texts valid UTF-8; only a file can hold other bytes.
    QTest::newRow("sqlite: not UTF-8") << QByteArray("\xff\xfe\xc3(");
}
// clang-format on

void TestValueForms::textsOfEveryLengthSurviveARoundTrip() {
    // The remark is rewritten by a save of its row; the customer must come back byte for byte.
    QFETCH(QByteArray, stored);
    OPEN_ROW_DATABASE(db);
    const QString hex = QString::fromLatin1(stored.toHex());
    db->outside(db->onServer() ? QStringLiteral("INSERT INTO bangdan (票号, 客户) VALUES ('1', "
                                                "convert_from(decode('%1', 'hex'), 'UTF8'))")
                                     .arg(hex)
                               : QStringLiteral("INSERT INTO bangdan (票号, 客户) VALUES ('1', "
                                                "CAST(X'%1' AS TEXT))")
                                     .arg(hex));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    const Value copy = query.value(QStringLiteral("客户"));
    QCOMPARE(QByteArray(copy.utf8().data(), qsizetype(copy.utf8().size())), stored);
    QVERIFY(copy == query.valueAt(0, query.requireField(QStringLiteral("客户"))));
    query.edit();
    query.setValue(QStringLiteral("备注"), Value(QStringLiteral("x")));
    query.applyUpdates();
    db->transaction().commitRetaining();
    QCOMPARE(db->outside(db->onServer()
                             ? QStringLiteral("SELECT encode(convert_to(客户, 'UTF8'), 'hex') "
                                              "FROM bangdan")
                             : QStringLiteral("SELECT hex(客户) FROM bangdan"))
                 .value(0)
                 .toString()
                 .toUpper()
                 .toLatin1(),
             stored.toHex().toUpper());
}

void TestValueForms::declaredTypeGivesKindAndLength_data() {
    QTest::addColumn<QString>("declared");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("length");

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
    int size = -1;
    QCOMPARE(int(FieldDef::kindOfDeclaredType(declared, &size)), kind);
    QCOMPARE(size, length);
}

QTEST_GUILESS_MAIN(TestValueForms)
#include "tst_valueforms.moc"
