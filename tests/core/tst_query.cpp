#include <sqlite3.h>

#include <QtTest>

#include "data/errors.h"
#include "data/query.h"
#include "data/querymodel.h"
#include "testdatabase.h"

class TestQuery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parametersNamedAndPositional_data() { addEngineRows(); }
    void parametersNamedAndPositional();
    void columnNamesMatchWithoutCase_data() { addEngineRows(); }
    void columnNamesMatchWithoutCase();
    void pendingChangesApplyInOrderOfFirstChange_data() { addEngineRows(); }
    void pendingChangesApplyInOrderOfFirstChange();
    void oldValuesAreTheStoredOnes_data() { addEngineRows(); }
    void oldValuesAreTheStoredOnes();
    void failedApplyWritesNothingAndKeepsEverything_data() { addEngineRows(); }
    void failedApplyWritesNothingAndKeepsEverything();
    void closeDropsPendingChanges_data() { addEngineRows(); }
    void closeDropsPendingChanges();
    void longListKeepsEveryValue_data() { addEngineRows(); }
    void longListKeepsEveryValue();
    void automaticKeyIsReadBackAfterInsert_data() { addEngineRows(); }
    void automaticKeyIsReadBackAfterInsert();
    void insertWritesOnlyNonNullColumns_data() { addEngineRows(); }
    void insertWritesOnlyNonNullColumns();
    void deleteByKeyAndDropOfUnwrittenInsert_data() { addEngineRows(); }
    void deleteByKeyAndDropOfUnwrittenInsert();
    void tableWithoutKeyRefusesUpdates_data() { addEngineRows(); }
    void tableWithoutKeyRefusesUpdates();
    void modifiedFlagAndMovesPost_data() { addEngineRows(); }
    void modifiedFlagAndMovesPost();
    void untouchedAppendIsDropped_data() { addEngineRows(); }
    void untouchedAppendIsDropped();
    void dataChangeCarriesTheFieldForEveryAssignment_data() { addEngineRows(); }
    void dataChangeCarriesTheFieldForEveryAssignment();
    void commitRetainingKeepsTransactionOpen_data() { addEngineRows(); }
    void commitRetainingKeepsTransactionOpen();
    void closingConnectionRollsBack_data() { addEngineRows(); }
    void closingConnectionRollsBack();
    void modelShowsEditsAndRefusesBadText_data() { addEngineRows(); }
    void modelShowsEditsAndRefusesBadText();
    void errorsCarryTheEngineCodes_data();
    void errorsCarryTheEngineCodes();
};

void TestQuery::parametersNamedAndPositional() {
    OPEN_ROW_DATABASE(db);
    db->outside(QStringLiteral(
        "INSERT INTO xinxi (分类, 名称) VALUES ('客户', 'A'), ('车号', 'B'), ('客户', 'C')"));
    Query named(db->transaction());
    named.setSql(QStringLiteral("select 名称 from xinxi where 分类=:fenlei order by 名称 asc"));
    named.setParam(QStringLiteral("FENLEI"), Value(QStringLiteral("客户")));
    named.open();
    QCOMPARE(named.rowCount(), 2);

    Query positional(db->transaction());
    positional.setSql(QStringLiteral("select * from xinxi where 分类=? order by id asc"));
    positional.setParam(0, Value(QStringLiteral("车号")));
    positional.open();
    QCOMPARE(positional.rowCount(), 1);
    QCOMPARE(positional.text(positional.requireField(QStringLiteral("名称"))), QStringLiteral("B"));

    // A quotation mark in a parameter is data, never SQL.
    named.close();
    named.setParam(QStringLiteral("fenlei"), Value(QStringLiteral("客户' or '1'='1")));
    named.open();
    QCOMPARE(named.rowCount(), 0);
}

void TestQuery::columnNamesMatchWithoutCase() {
    OPEN_ROW_DATABASE(db);
    db->outside(QStringLiteral("INSERT INTO xinxi (分类) VALUES ('客户')"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from xinxi where 分类=? order by id asc"));
    query.setParam(0, Value(QStringLiteral("客户")));
    query.open();
    QCOMPARE(query.fieldIndex(QStringLiteral("id")), query.fieldIndex(QStringLiteral("ID")));
    QVERIFY(query.fieldIndex(QStringLiteral("id")) >= 0);
    QCOMPARE(query.value(QStringLiteral("Id")).asInteger(), 1);
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.value(QStringLiteral("nosuch")));
}

void TestQuery::pendingChangesApplyInOrderOfFirstChange() {
    // A trigger records the order in which rows reach the table.
    OPEN_ROW_DATABASE(db);
    for (const char *n : {"1", "2", "3"})
        db->addTicket(QString::fromLatin1(n));
    db->logTicketUpdates();
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan order by 票号"));
    query.open();
    const int remark = query.requireField(QStringLiteral("备注"));
    for (int row : {2, 0, 2, 1}) {
        query.moveTo(row);
        query.edit();
        query.setText(remark, QStringLiteral("r%1").arg(row));
        query.post();
    }
    QCOMPARE(query.pendingCount(), 3);  // one per row
    query.applyUpdates();
    QCOMPARE(query.pendingCount(), 3);  // written, pending until the commit
    db->transaction().commitRetaining();
    QCOMPARE(query.pendingCount(), 0);
    QCOMPARE(db->inside(QStringLiteral("SELECT n FROM log ORDER BY id")),
             (QVariantList{QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("2")}));
}

void TestQuery::oldValuesAreTheStoredOnes() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"),
                  {{QStringLiteral("毛重"), 30}, {QStringLiteral("客户"), QStringLiteral("甲")}});
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    const int gross = query.requireField(QStringLiteral("毛重"));
    query.edit();
    query.setText(gross, QStringLiteral("40"));
    QCOMPARE(query.oldValue(gross).asText(), QStringLiteral("30"));  // during the edit
    query.post();
    query.edit();
    query.setText(gross, QStringLiteral("50"));
    query.post();
    // Still the stored value, not the value of the first post.
    QCOMPARE(query.oldValue(gross).asText(), QStringLiteral("30"));
    QCOMPARE(query.oldValue(QStringLiteral("客户")).asText(), QStringLiteral("甲"));
    query.applyUpdates();
    QCOMPARE(query.oldValue(gross).asText(), QStringLiteral("30"));
    db->transaction().commitRetaining();
    // Stored: now the stored value is the new one.
    QCOMPARE(query.oldValue(gross).asText(), QStringLiteral("50"));
}

void TestQuery::failedApplyWritesNothingAndKeepsEverything() {
    OPEN_ROW_DATABASE(db);
    for (const char *n : {"1", "2", "3"})
        db->addTicket(QString::fromLatin1(n));
    db->refuseTicketUpdates(QStringLiteral("refused by trigger"),
                            QStringLiteral("new.备注 = 'bad'"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan order by 票号"));
    query.open();
    const int remark = query.requireField(QStringLiteral("备注"));
    const QStringList remarks{QStringLiteral("a"), QStringLiteral("bad"), QStringLiteral("c")};
    for (int row = 0; row < 3; ++row) {
        query.moveTo(row);
        query.edit();
        query.setText(remark, remarks[row]);
    }
    query.post();
    try {
        query.applyUpdates();
        QFAIL("apply should fail");
    } catch (const DatabaseError &e) {
        QCOMPARE(e.text(), QStringLiteral("refused by trigger"));
    }
    // The row written before the failure is undone too: nothing half-written waits for a
    // later commit, and every change stays pending.
    QCOMPARE(query.pendingCount(), 3);
    QCOMPARE(db->inside(QStringLiteral("SELECT coalesce(备注,'') FROM bangdan ORDER BY 票号")),
             (QVariantList{QString(), QString(), QString()}));

    // Mended, the same apply writes them all.
    query.moveTo(1);
    query.edit();
    query.setText(remark, QStringLiteral("b"));
    query.applyUpdates();
    db->transaction().commitRetaining();
    QCOMPARE(query.pendingCount(), 0);
    QCOMPARE(db->inside(QStringLiteral("SELECT 备注 FROM bangdan ORDER BY 票号")),
             (QVariantList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

void TestQuery::closeDropsPendingChanges() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    query.edit();
    query.setText(query.requireField(QStringLiteral("备注")), QStringLiteral("x"));
    query.post();
    query.append();
    query.setText(query.requireField(QStringLiteral("票号")), QStringLiteral("2"));
    query.close();
    query.open();
    QCOMPARE(query.rowCount(), 1);
    QCOMPARE(query.pendingCount(), 0);
    QCOMPARE(query.text(query.requireField(QStringLiteral("备注"))), QString());
}

void TestQuery::longListKeepsEveryValue() {
    // Enough rows for the held values to span several blocks of memory, the later ones large,
    // with texts too long to be held in a value itself.
    OPEN_ROW_DATABASE(db);
    constexpr int count = 40000;
    db->outside(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
            "WHERE i < %1) INSERT INTO bangdan(票号, 客户, 毛重) SELECT "
            "substr(CAST(100000000 + i AS TEXT), 2), '三门峡众诚钢铁有限公司第' || i || '分厂', "
            "i / 1000.0 FROM n")
            .arg(count));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan order by 票号"));
    query.open();
    QCOMPARE(query.rowCount(), count);
    const int customer = query.requireField(QStringLiteral("客户"));
    const int gross = query.requireField(QStringLiteral("毛重"));
    for (const int row : {0, count / 2, count - 1}) {
        query.moveTo(row);
        QCOMPARE(query.text(customer),
                 QStringLiteral("三门峡众诚钢铁有限公司第%1分厂").arg(row + 1));
        QCOMPARE(query.value(gross).asDecimalUnits(), qint64(row + 1) * 10);
    }

    // An edit of the last row, and a row appended and dropped again, leave the others as
    // they were.
    query.moveTo(count - 1);
    query.edit();
    query.setText(customer, QStringLiteral("乙"));
    query.post();
    query.append();
    query.setText(query.requireField(QStringLiteral("票号")), QStringLiteral("99999999"));
    query.cancel();
    QCOMPARE(query.rowCount(), count);
    query.applyUpdates();
    db->transaction().commit();
    query.close();
    query.open();
    query.moveTo(count - 1);
    QCOMPARE(query.text(customer), QStringLiteral("乙"));
    query.moveTo(count - 2);
    QCOMPARE(query.text(customer), QStringLiteral("三门峡众诚钢铁有限公司第%1分厂").arg(count - 1));
}

void TestQuery::automaticKeyIsReadBackAfterInsert() {
    OPEN_ROW_DATABASE(db);
    db->outside(QStringLiteral("INSERT INTO xinxi (分类, 名称) VALUES ('客户', 'A')"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from xinxi where 分类=? order by id asc"));
    query.setParam(0, Value(QStringLiteral("客户")));
    query.open();
    query.append();
    query.setText(query.requireField(QStringLiteral("分类")), QStringLiteral("客户"));
    query.applyUpdates();
    db->transaction().commitRetaining();
    const qint64 id = query.value(QStringLiteral("ID")).asInteger();
    QCOMPARE(id, 2);
    // A name typed right after goes to that very row.
    query.edit();
    query.setText(query.requireField(QStringLiteral("名称")), QStringLiteral("B"));
    query.applyUpdates();
    db->transaction().commitRetaining();
    QCOMPARE(db->inside(QStringLiteral("SELECT 名称 FROM xinxi WHERE ID=2")),
             (QVariantList{QStringLiteral("B")}));
    QCOMPARE(db->inside(QStringLiteral("SELECT count(*) FROM xinxi")),
             (QVariantList{QStringLiteral("2")}));
}

void TestQuery::insertWritesOnlyNonNullColumns() {
    OPEN_ROW_DATABASE(db);
    // A default shows whether a column was left out of the insert or written as NULL.
    db->outside(QStringLiteral(
        "CREATE TABLE t (k VARCHAR(5) PRIMARY KEY, a VARCHAR(5) DEFAULT 'dflt', b INTEGER)"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select k, a, b from t"));
    query.open();
    query.append();
    query.setText(0, QStringLiteral("k1"));
    query.setText(2, QStringLiteral("7"));
    query.applyUpdates();
    QCOMPARE(db->inside(QStringLiteral("SELECT a || b FROM t")),
             (QVariantList{QStringLiteral("dflt7")}));
}

void TestQuery::deleteByKeyAndDropOfUnwrittenInsert() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"));
    db->addTicket(QStringLiteral("2"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan order by 票号"));
    query.open();
    query.append();
    query.setText(0, QStringLiteral("3"));
    query.post();
    query.deleteRow();  // an insert never written: nothing to delete in the table
    query.first();
    query.deleteRow();
    QCOMPARE(query.rowCount(), 1);
    QCOMPARE(query.pendingCount(), 1);
    query.applyUpdates();
    QCOMPARE(db->inside(QStringLiteral("SELECT 票号 FROM bangdan")),
             (QVariantList{QStringLiteral("2")}));
}

void TestQuery::tableWithoutKeyRefusesUpdates() {
    OPEN_ROW_DATABASE(db);
    db->outside(QStringLiteral("INSERT INTO yonghu VALUES ('a', 'b')"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from yonghu"));
    query.open();
    query.edit();
    query.setText(1, QStringLiteral("c"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, query.applyUpdates());
    QCOMPARE(query.pendingCount(), 1);
}

void TestQuery::modifiedFlagAndMovesPost() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"));
    db->addTicket(QStringLiteral("2"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan order by 票号"));
    query.open();
    QCOMPARE(query.currentRow(), 0);
    QVERIFY(!query.isModified());
    query.edit();
    QVERIFY(!query.isModified());
    query.setText(query.requireField(QStringLiteral("备注")), QStringLiteral("x"));
    QVERIFY(query.isModified());
    query.next();  // posts
    QVERIFY(!query.isModified());
    QCOMPARE(query.state(), Query::State::Browse);
    QCOMPARE(query.pendingCount(), 1);
    query.next();
    QVERIFY(query.eof());
    QCOMPARE(query.currentRow(), 1);
    // An edit with no assignment leaves no pending change.
    query.edit();
    query.prior();
    QCOMPARE(query.pendingCount(), 1);
    // Assigning the value a row already holds is no change of it.
    query.edit();
    query.setText(query.requireField(QStringLiteral("备注")), QStringLiteral("x"));
    query.next();
    QCOMPARE(query.pendingCount(), 1);
    query.edit();
    query.setText(query.requireField(QStringLiteral("客户")), QString());
    query.prior();
    QCOMPARE(query.pendingCount(), 1);
    query.last();
    query.edit();
    query.setText(query.requireField(QStringLiteral("客户")), QStringLiteral("甲"));
    query.prior();
    QCOMPARE(query.pendingCount(), 2);
}

void TestQuery::untouchedAppendIsDropped() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    query.append([&] { query.setText(0, QStringLiteral("2")); });
    QCOMPARE(query.rowCount(), 2);
    QVERIFY(!query.isModified());
    query.first();
    QCOMPARE(query.rowCount(), 1);
    QCOMPARE(query.pendingCount(), 0);
}

void TestQuery::dataChangeCarriesTheFieldForEveryAssignment() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan"));
    query.open();
    QStringList seen;
    query.addDataChangeHandler([&](int field) { seen << query.field(field).name; });
    query.edit();
    query.setText(query.requireField(QStringLiteral("毛重")), QStringLiteral("1"));
    query.setValue(QStringLiteral("净重"), Value::decimal(2));
    query.setText(query.requireField(QStringLiteral("毛重")), QStringLiteral("1"));
    QCOMPARE(seen,
             (QStringList{QStringLiteral("毛重"), QStringLiteral("净重"), QStringLiteral("毛重")}));
    // A refused text never reaches the field.
    QVERIFY_THROWS_EXCEPTION(
        ConversionError,
        query.setText(query.requireField(QStringLiteral("毛重")), QStringLiteral("abc")));
    QCOMPARE(seen.size(), 3);
    QCOMPARE(query.text(query.requireField(QStringLiteral("毛重"))), QStringLiteral("1"));
    // Text longer than the column allows is refused.
    QVERIFY_THROWS_EXCEPTION(
        ConversionError,
        query.setText(query.requireField(QStringLiteral("车号")), QString(13, u'x')));
}

void TestQuery::commitRetainingKeepsTransactionOpen() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"));
    QVERIFY(db->transaction().isActive());
    db->inside(QStringLiteral("UPDATE bangdan SET 备注='x'"));
    QVERIFY(db->transaction().hasUncommittedChanges());
    QCOMPARE(
        db->outside(QStringLiteral("SELECT coalesce(备注,'-') FROM bangdan")).value(0).toString(),
        QStringLiteral("-"));
    db->transaction().commitRetaining();
    QVERIFY(db->transaction().isActive());
    QVERIFY(!db->transaction().hasUncommittedChanges());
    QCOMPARE(db->outside(QStringLiteral("SELECT 备注 FROM bangdan")).value(0).toString(),
             QStringLiteral("x"));
}

void TestQuery::closingConnectionRollsBack() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"));
    db->inside(QStringLiteral("UPDATE bangdan SET 备注='x'"));
    db->connection().close();
    QVERIFY(!db->transaction().isActive());
    QCOMPARE(
        db->outside(QStringLiteral("SELECT coalesce(备注,'-') FROM bangdan")).value(0).toString(),
        QStringLiteral("-"));
}

void TestQuery::modelShowsEditsAndRefusesBadText() {
    OPEN_ROW_DATABASE(db);
    db->addTicket(QStringLiteral("1"), {{QStringLiteral("毛重"), 30}});
    db->addTicket(QStringLiteral("2"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from bangdan order by 票号"));
    query.open();
    QueryModel model(query);
    QStringList errors;
    model.setErrorHandler([&](const Error &e) { errors << e.text(); });
    QCOMPARE(model.rowCount(), 2);
    const int gross = model.columnOfField(QStringLiteral("毛重"));
    QCOMPARE(model.data(model.index(0, gross)).toString(), QStringLiteral("30"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(1, gross), QStringLiteral("12.5")));
    QCOMPARE(query.currentRow(), 1);
    QCOMPARE(model.data(model.index(1, gross)).toString(), QStringLiteral("12.5"));
    QVERIFY(!changed.isEmpty());
    QVERIFY(!model.setData(model.index(1, gross), QStringLiteral("abc")));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(model.data(model.index(1, gross)).toString(), QStringLiteral("12.5"));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    query.append();
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(model.rowCount(), 3);
}

void TestQuery::errorsCarryTheEngineCodes_data() {
    using Kind = DatabaseError::Kind;
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("kind");
    const QString duplicate = QStringLiteral("INSERT INTO bangdan (票号) VALUES ('1')");
    for (const char *engine : testEngines) {
        const QString name = QString::fromLatin1(engine);
        // The file tells a primary key, the server one state for either key.
        QTest::newRow(qPrintable(name + QStringLiteral(": duplicate key")))
            << false << duplicate << int(Kind::Duplicate);
        QTest::newRow(qPrintable(name + QStringLiteral(": no such table")))
            << false << QStringLiteral("SELECT 1 FROM bangdan_x") << int(Kind::NoSuchTable);
        QTest::newRow(qPrintable(name + QStringLiteral(": no such column")))
            << false << QStringLiteral("SELECT 票号x FROM bangdan") << int(Kind::Statement);
    }
    // A file's lock: a server makes the writer wait for the row instead.
    QTest::newRow("sqlite: locked by another program") << true << duplicate << int(Kind::Busy);
}

// Each engine's failures come as the program's own kinds, which the commands act on.
void TestQuery::errorsCarryTheEngineCodes() {
    QFETCH(bool, locked);
    QFETCH(QString, sql);
    QFETCH(int, kind);
    OPEN_ROW_DATABASE(db);
    db->outside(QStringLiteral("INSERT INTO bangdan (票号) VALUES ('1')"));
    sqlite3 *other = nullptr;
    const auto closeOther = qScopeGuard([&other] { sqlite3_close(other); });
    if (locked) {
        QCOMPARE(sqlite3_open(db->path().toUtf8().constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    try {
        db->connection().execute(sql);
        QFAIL("the statement ran");
    } catch (const DatabaseError &error) {
        QCOMPARE(int(error.kind()), kind);
        QCOMPARE(error.isBusy(), locked);
    }
}

QTEST_GUILESS_MAIN(TestQuery)
#include "tst_query.moc"
