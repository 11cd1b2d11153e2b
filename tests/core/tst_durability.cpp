#include <sqlite3.h>

#include <QtTest>

#include "data/errors.h"
#include "data/query.h"
#include "data/statement.h"
#include "testdatabase.h"

// What the data layer does when the engine, the disk or another program gets in the way: no
// saved work is lost, nothing is stored twice, and no lock is kept while the program waits.
class TestDurability : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullDiskKeepsEveryEditPending_data();
    void fullDiskKeepsEveryEditPending();
    void triggerRollbackKeepsTheTransaction();
    void idleProgramHoldsNoLock_data() { addEngineRows(); }
    void idleProgramHoldsNoLock();
    void readsLeaveNoLockBehind_data();
    void readsLeaveNoLockBehind();
    void failedStatementsLeaveNoLockBehind_data();
    void failedStatementsLeaveNoLockBehind();
    void engineFailuresSpeakChinese_data();
    void engineFailuresSpeakChinese();
    void saveBehindAReaderFreesTheFile();
    void walFileWithAnOutsideWrite();
    void twoProgramsEditDifferentColumns_data() { addEngineRows(); }
    void twoProgramsEditDifferentColumns();
    void ticketGoneElsewhereStopsTheApply_data();
    void ticketGoneElsewhereStopsTheApply();
    void rowEditedBackIsNoChange_data() { addEngineRows(); }
    void rowEditedBackIsNoChange();
    void valuesBeyondRangeAreKeptAsStored();
    void columnNamesAreIdentifiers_data();
    void columnNamesAreIdentifiers();
    void lengthCountsCharacters_data() { addEngineRows(); }
    void lengthCountsCharacters();
    void connectionSyncsTheFolder();

private:
    static void addTickets(TestDatabase &db, int count) {
        db.outside(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                                  "WHERE i < %1) INSERT INTO bangdan (票号, 备注) "
                                  "SELECT substr(CAST(100000 + i AS TEXT), 2), 'r' FROM n")
                       .arg(count));
    }
    static void openTickets(Query &query) {
        query.setSql(QStringLiteral("select * from bangdan order by 票号"));
        query.open();
    }
    static void setRemarks(Query &query, const QString &text) {
        const int remark = query.requireField(QStringLiteral("备注"));
        for (int row = 0; row < query.rowCount(); ++row) {
            query.moveTo(row);
            query.edit();
            query.setText(remark, text + QString::number(row));
        }
        query.post();
    }
    static void save(Query &query) {
        query.applyUpdates();
        query.transaction().commitRetaining();
    }
    static QString failure(const std::function<void()> &step) {
        try {
            step();
        } catch (const DatabaseError &error) {
            return error.text();
        }
        return {};
    }
};

void TestDurability::fullDiskKeepsEveryEditPending_data() {
    QTest::addColumn<int>("spare");  // pages allowed beyond the file's size
    QTest::newRow("full at once") << 0;
    QTest::newRow("full part-way") << 4;
}

// A file only (its page limit is the full disk). A server refusing a value part-way through
// an apply, or gone before the commit, keeps every change pending too: tst_engines.
void TestDurability::fullDiskKeepsEveryEditPending() {
    QFETCH(int, spare);
    TestDatabase db;
    addTickets(db, 300);
    // Every statement that reaches the table is logged, so a ticket stored twice would show.
    db.logTicketUpdates();
    Query query(db.transaction());
    openTickets(query);
    const QString pages = db.inside(QStringLiteral("PRAGMA page_count")).value(0).toString();
    db.inside(QStringLiteral("PRAGMA max_page_count = %1").arg(pages.toInt() + spare));
    setRemarks(query, QString(90, u'长'));

    QVERIFY(failure([&] { save(query); }).contains(QStringLiteral("full")));
    QCOMPARE(query.pendingCount(), 300);
    QVERIFY(db.transaction().isActive());
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 备注 <> 'r'")),
             QVariantList{QStringLiteral("0")});
    // Later commands work: no "no transaction is active".
    QCOMPARE(failure([&] { db.transaction().commitRetaining(); }), QString());
    QCOMPARE(failure([&] { save(query); }).contains(QStringLiteral("full")), true);

    db.inside(QStringLiteral("PRAGMA max_page_count = 1000000"));
    QCOMPARE(failure([&] { save(query); }), QString());
    QCOMPARE(query.pendingCount(), 0);
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE length(备注) > 90")),
             QVariantList{QStringLiteral("300")});
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM log")),
             QVariantList{QStringLiteral("300")});
    QCOMPARE(db.outside(QStringLiteral("SELECT count(DISTINCT n) FROM log")),
             QVariantList{QStringLiteral("300")});
}

// A file only: SQLite ends the transaction by itself. A server's transaction aborted by a
// failed statement, with a COMMIT answered "ROLLBACK", is in tst_engines.
void TestDurability::triggerRollbackKeepsTheTransaction() {
    TestDatabase db;
    addTickets(db, 3);
    db.outside(
        QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON bangdan WHEN new.备注 = 'bad1' "
                       "BEGIN SELECT RAISE(ROLLBACK, 'refused by trigger'); END"));
    Query query(db.transaction());
    openTickets(query);
    setRemarks(query, QStringLiteral("bad"));
    QCOMPARE(failure([&] { save(query); }), QStringLiteral("refused by trigger"));
    QCOMPARE(query.pendingCount(), 3);
    QVERIFY(db.transaction().isActive());
    QCOMPARE(failure([&] { db.transaction().commitRetaining(); }), QString());
    QCOMPARE(db.outside(QStringLiteral("SELECT group_concat(备注) FROM bangdan")),
             QVariantList{QStringLiteral("r,r,r")});

    setRemarks(query, QStringLiteral("ok"));
    QCOMPARE(failure([&] { save(query); }), QString());
    QCOMPARE(db.outside(QStringLiteral("SELECT group_concat(备注) FROM bangdan")),
             QVariantList{QStringLiteral("ok0,ok1,ok2")});
}

void TestDurability::idleProgramHoldsNoLock() {
    OPEN_ROW_DATABASE(db);
    addTickets(*db, 2);
    Query query(db->transaction());
    openTickets(query);
    // The rows are loaded and the operator looks at them: another program can write.
    QCOMPARE(failure([&] { db->outside(QStringLiteral("UPDATE bangdan SET 客户='外'")); }),
             QString());
    QVERIFY(db->transaction().isActive());
}

void TestDurability::readsLeaveNoLockBehind_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("rows");  // read before the statement ends; -1 to its end
    QTest::newRow("read to its end") << "SELECT 票号 FROM bangdan" << -1;
    QTest::newRow("left after one row") << "SELECT 票号 FROM bangdan" << 1;
    QTest::newRow("reset after one row") << "SELECT 票号 FROM bangdan" << 0;
    // The overflow comes after the first ticket was read.
    QTest::newRow("failed mid-read")
        << "SELECT abs(CASE WHEN 票号 = '00002' THEN -9223372036854775807 - 1 ELSE 1 END) "
           "FROM bangdan ORDER BY 票号"
        << -1;
}

// A file only: the shared lock of a statement on the program's transaction. Whatever a read
// did, it leaves nothing behind once it is over: another program commits at once.
void TestDurability::readsLeaveNoLockBehind() {
    QFETCH(QString, sql);
    QFETCH(int, rows);
    TestDatabase db;
    addTickets(db, 3);
    {
        Statement read(db.connection(), sql);
        if (rows < 0) {
            const QString text = failure([&] {
                while (read.step()) {
                }
            });
            // Only the failing statement fails, with the engine's text.
            QCOMPARE(text.contains(QStringLiteral("integer overflow")),
                     sql.contains(QStringLiteral("abs")));
        } else {
            QVERIFY(read.step());
            if (rows == 0)
                read.reset();
        }
        if (rows != 1)
            QCOMPARE(db.writeAtOnce(), QString());
    }
    QCOMPARE(db.writeAtOnce(), QString());
    QVERIFY(db.transaction().isActive());
    // With a write of its own held, the program keeps its transaction: nothing is committed
    // behind its back by a read.
    db.inside(QStringLiteral("INSERT INTO bangdan (票号) VALUES ('held')"));
    db.inside(QStringLiteral("SELECT count(*) FROM bangdan"));
    QVERIFY(db.transaction().hasUncommittedChanges());
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 票号 = 'held'")),
             QVariantList{QStringLiteral("0")});
}

void TestDurability::failedStatementsLeaveNoLockBehind_data() {
    QTest::addColumn<QString>("outsideFirst");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("engine");
    QTest::newRow("missing table") << QString() << "select kouling from yonghu_x"
                                   << "no such table";
    // The login's read after another program renamed the table: the program's schema is stale,
    // so the statement prepares and fails at its first step, holding a read by then.
    QTest::newRow("table renamed elsewhere")
        << "ALTER TABLE yonghu RENAME TO yonghu_old"
        << "select kouling from yonghu where mingcheng='操作员'"
        << "no such table";
    QTest::newRow("missing column") << QString() << "select koulingx from yonghu"
                                    << "no such column";
    QTest::newRow("constraint") << QString() << "insert into bangdan (票号) values ('00001')"
                                << "UNIQUE constraint failed";
}

// A file only: a statement that fails while the program holds nothing uncommitted ends the
// read it took, so another program commits at once rather than meeting "database is locked".
void TestDurability::failedStatementsLeaveNoLockBehind() {
    QFETCH(QString, outsideFirst);
    QFETCH(QString, sql);
    QFETCH(QString, engine);
    TestDatabase db;
    addTickets(db, 1);
    // The program has read the table once, as start-up does, so its schema is loaded.
    QCOMPARE(db.inside(QStringLiteral("select count(*) from yonghu")),
             QVariantList{QStringLiteral("1")});
    if (!outsideFirst.isEmpty())
        db.outside(outsideFirst);
    const QString text = failure([&] {
        Query query(db.transaction());
        query.setSql(sql);
        query.open();
    });
    QVERIFY2(text.contains(engine), qPrintable(text));
    QCOMPARE(db.writeAtOnce(), QString());
    QVERIFY(db.transaction().isActive());
    // The same with a write of the program's own held: it stays uncommitted, and only the
    // program's own commit stores it.
    db.inside(QStringLiteral("INSERT INTO bangdan (票号) VALUES ('held')"));
    QVERIFY(!failure([&] { db.inside(sql); }).isEmpty());
    QVERIFY(db.transaction().hasUncommittedChanges());
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 票号 = 'held'")),
             QVariantList{QStringLiteral("0")});
    db.transaction().commitRetaining();
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 票号 = 'held'")),
             QVariantList{QStringLiteral("1")});
}

void TestDurability::engineFailuresSpeakChinese_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("engine");
    QTest::newRow("missing column") << QString() << "SELECT 票号x FROM bangdan"
                                    << "数据库无法执行这项操作"
                                    << "no such column";
    QTest::newRow("read-only file") << "PRAGMA query_only = ON"
                                    << "INSERT INTO bangdan (票号) VALUES ('1')"
                                    << "数据库文件只能读取，不能写入"
                                    << "readonly";
    QTest::newRow("constraint") << QString() << "INSERT INTO bangdan (票号) VALUES ('00001')"
                                << "数据不符合数据库的约束"
                                << "UNIQUE constraint failed";
}

// A file only: what the operator reads of an engine failure, with the engine's text after it.
void TestDurability::engineFailuresSpeakChinese() {
    QFETCH(QString, setup);
    QFETCH(QString, sql);
    QFETCH(QString, says);
    QFETCH(QString, engine);
    TestDatabase db;
    addTickets(db, 1);
    if (!setup.isEmpty())
        db.inside(setup);
    const QString text = failure([&] { db.inside(sql); });
    QVERIFY2(text.startsWith(says) && text.contains(engine), qPrintable(text));
}

// A file only: a reader's lock on the file. On a server a reader holds no lock a writer waits
// for.
void TestDurability::saveBehindAReaderFreesTheFile() {
    TestDatabase db;
    addTickets(db, 2);
    Query query(db.transaction());
    openTickets(query);
    setRemarks(query, QStringLiteral("x"));

    sqlite3 *reader = nullptr;
    QCOMPARE(sqlite3_open(db.path().toUtf8().constData(), &reader), SQLITE_OK);
    QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM bangdan", nullptr, nullptr, nullptr),
             SQLITE_OK);
    const QString text = failure([&] { save(query); });
    QVERIFY2(text.startsWith(QStringLiteral("数据库被其他程序占用，请稍后再保存")),
             qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("database is locked")));
    QCOMPARE(query.pendingCount(), 2);
    // The failed save keeps no lock: other programs still read.
    QCOMPARE(db.outside(QStringLiteral("SELECT count(*) FROM bangdan")),
             QVariantList{QStringLiteral("2")});

    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    QCOMPARE(failure([&] { save(query); }), QString());
    QCOMPARE(db.outside(QStringLiteral("SELECT group_concat(备注) FROM bangdan")),
             QVariantList{QStringLiteral("x0,x1")});
}

// A file only: its write-ahead log.
void TestDurability::walFileWithAnOutsideWrite() {
    TestDatabase db;
    addTickets(db, 2);
    db.connection().close();
    db.outside(QStringLiteral("PRAGMA journal_mode=WAL"));
    db.connection().open();
    db.transaction().start();

    Query query(db.transaction());
    openTickets(query);
    // A read inside the transaction, then one write from outside: the program's snapshot is
    // stale when its save comes.
    db.inside(QStringLiteral("SELECT count(*) FROM bangdan"));
    db.outside(QStringLiteral("UPDATE bangdan SET 客户='外' WHERE 票号='00001'"));
    setRemarks(query, QStringLiteral("x"));
    const QString first = failure([&] { save(query); });
    if (!first.isEmpty())
        QVERIFY2(first.startsWith(QStringLiteral("数据库被其他程序占用")), qPrintable(first));
    if (query.hasPendingChanges())
        QCOMPARE(failure([&] { save(query); }), QString());
    QCOMPARE(query.pendingCount(), 0);
    QCOMPARE(db.outside(QStringLiteral("SELECT group_concat(coalesce(客户,'-') || 备注) FROM "
                                       "bangdan ORDER BY 票号")),
             QVariantList{QStringLiteral("外x0,-x1")});

    // And again, without a stale read: a save right after another write succeeds.
    db.outside(QStringLiteral("UPDATE bangdan SET 客户='外2' WHERE 票号='00002'"));
    setRemarks(query, QStringLiteral("y"));
    QCOMPARE(failure([&] { save(query); }), QString());
}

void TestDurability::twoProgramsEditDifferentColumns() {
    OPEN_ROW_DATABASE(db);
    addTickets(*db, 1);
    Database other;
    other.connection().setDatabaseName(db->name());
    other.connection().open();
    other.transaction().start();

    Query mine(db->transaction());
    Query theirs(other.transaction());
    openTickets(mine);
    openTickets(theirs);
    mine.edit();
    mine.setText(mine.requireField(QStringLiteral("备注")), QStringLiteral("已付"));
    theirs.edit();
    theirs.setText(theirs.requireField(QStringLiteral("客户")), QStringLiteral("乙"));
    QCOMPARE(failure([&] { save(theirs); }), QString());
    QCOMPARE(failure([&] { save(mine); }), QString());
    QCOMPARE(db->outside(QStringLiteral("SELECT 客户 || 备注 FROM bangdan")),
             QVariantList{QStringLiteral("乙已付")});
}

void TestDurability::ticketGoneElsewhereStopsTheApply_data() {
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("told");
    // A file finds the row by its key alone; a server checks the values read too, and says
    // whether the row was changed or deleted.
    const QString gone = QStringLiteral("票号 00001 已不存在");
    const QString deleted = QStringLiteral("票号 00001 已被删除");
    QTest::newRow("sqlite: edited") << false << gone;
    QTest::newRow("sqlite: deleted") << true << gone;
    QTest::newRow("postgresql: edited") << false << deleted;
    QTest::newRow("postgresql: deleted") << true << deleted;
}

void TestDurability::ticketGoneElsewhereStopsTheApply() {
    QFETCH(bool, deleting);
    QFETCH(QString, told);
    OPEN_ROW_DATABASE(db);
    addTickets(*db, 2);
    Query query(db->transaction());
    openTickets(query);
    db->outside(QStringLiteral("DELETE FROM bangdan WHERE 票号='00001'"));
    query.first();
    if (deleting) {
        query.deleteRow();
    } else {
        query.edit();
        query.setText(query.requireField(QStringLiteral("备注")), QStringLiteral("x"));
    }
    query.last();
    query.edit();
    query.setText(query.requireField(QStringLiteral("备注")), QStringLiteral("y"));
    query.post();
    QCOMPARE(failure([&] { save(query); }), told);
    QCOMPARE(query.pendingCount(), 2);
    QCOMPARE(db->outside(QStringLiteral("SELECT 备注 FROM bangdan")),
             QVariantList{QStringLiteral("r")});
}

void TestDurability::rowEditedBackIsNoChange() {
    OPEN_ROW_DATABASE(db);
    addTickets(*db, 1);
    Query query(db->transaction());
    openTickets(query);
    const int remark = query.requireField(QStringLiteral("备注"));
    query.edit();
    query.setText(remark, QStringLiteral("x"));
    query.post();
    QCOMPARE(query.pendingCount(), 1);
    query.edit();
    query.setText(remark, QStringLiteral("r"));
    query.post();
    QVERIFY(!query.hasPendingChanges());
}

// A file only: numbers in REAL storage beyond the fixed-point range, which a server's
// numeric(19,4) columns cannot hold.
void TestDurability::valuesBeyondRangeAreKeptAsStored() {
    TestDatabase db;
    db.outside(
        QStringLiteral("INSERT INTO bangdan (票号, 毛重, 皮重, 净重, 毛重日期, 皮重日期) "
                       "VALUES ('1', 1e18, -1e300, 1000000000000000001, 1e300, -1e300)"));
    const QString check = QStringLiteral(
        "SELECT 毛重 = 1e18 AND 皮重 = -1e300 AND 净重 = 1000000000000000001 AND "
        "typeof(净重) = 'integer' AND 毛重日期 = 1e300 AND 皮重日期 = -1e300 FROM bangdan");
    Query query(db.transaction());
    openTickets(query);
    // Shown as stored (the column's affinity keeps 1e18 as an integer).
    QCOMPARE(query.text(query.requireField(QStringLiteral("毛重"))),
             QStringLiteral("1000000000000000000"));
    QCOMPARE(query.text(query.requireField(QStringLiteral("皮重"))), QStringLiteral("-1E300"));
    query.edit();
    query.setText(query.requireField(QStringLiteral("备注")), QStringLiteral("x"));
    QCOMPARE(failure([&] { save(query); }), QString());
    QCOMPARE(db.outside(check), QVariantList{QStringLiteral("1")});
    // Computing with one gives a clear message, never a wrapped number.
    QVERIFY_THROWS_EXCEPTION(ConversionError, query.decimalUnits(QStringLiteral("皮重")));
    QVERIFY_THROWS_EXCEPTION(ConversionError, query.decimalUnits(QStringLiteral("毛重")));
}

void TestDurability::columnNamesAreIdentifiers_data() {
    QTest::addColumn<QString>("column");
    for (const char *engine : testEngines) {
        QTest::addRow("%s: space", engine) << QStringLiteral("a b");
        QTest::addRow("%s: comment", engine) << QStringLiteral("x --");
        QTest::addRow("%s: chinese with space", engine) << QStringLiteral("联系 电话");
        QTest::addRow("%s: quote", engine) << QStringLiteral("say \"hi\"");
    }
}

void TestDurability::columnNamesAreIdentifiers() {
    QFETCH(QString, column);
    OPEN_ROW_DATABASE(db);
    QString quoted = column;
    quoted.replace(u'"', QStringLiteral("\"\""));
    db->outside(QStringLiteral("ALTER TABLE xinxi ADD COLUMN \"%1\" TEXT").arg(quoted));
    db->outside(
        QStringLiteral("INSERT INTO xinxi (分类, 名称) VALUES ('客户', 'A'), ('客户', 'B'), "
                       "('车号', 'C'), ('车号', 'D')"));
    Query query(db->transaction());
    query.setSql(QStringLiteral("select * from xinxi where 分类=? order by id asc"));
    query.setParam(0, Value(QStringLiteral("客户")));
    query.open();
    query.edit();
    query.setText(query.requireField(QStringLiteral("名称")), QStringLiteral("甲"));
    query.setText(query.requireField(column), QStringLiteral("v"));
    QCOMPARE(failure([&] { save(query); }), QString());
    query.append();
    query.setText(query.requireField(QStringLiteral("分类")), QStringLiteral("客户"));
    query.setText(query.requireField(column), QStringLiteral("w"));
    QCOMPARE(failure([&] { save(query); }), QString());
    QCOMPARE(db->outside(QStringLiteral("SELECT coalesce(名称,'-') || coalesce(\"%1\",'-') FROM "
                                        "xinxi ORDER BY ID")
                             .arg(quoted)),
             (QVariantList{QStringLiteral("甲v"), QStringLiteral("B-"), QStringLiteral("C-"),
                           QStringLiteral("D-"), QStringLiteral("-w")}));
}

void TestDurability::lengthCountsCharacters() {
    OPEN_ROW_DATABASE(db);
    addTickets(*db, 1);
    Query query(db->transaction());
    openTickets(query);
    const int plate = query.requireField(QStringLiteral("车号"));  // VARCHAR(12)
    const QString emoji = QString::fromUtf8("\xF0\x9F\x9A\x9A");   // one character, two units
    query.edit();
    query.setText(plate, emoji.repeated(7));
    query.setText(plate, emoji.repeated(12));
    QVERIFY_THROWS_EXCEPTION(ConversionError, query.setText(plate, emoji.repeated(13)));
    QCOMPARE(failure([&] { save(query); }), QString());
    QCOMPARE(db->outside(QStringLiteral("SELECT length(车号) FROM bangdan")),
             QVariantList{QStringLiteral("12")});
}

namespace {
// A shim over the default file system layer that notes every deletion that syncs its folder.
sqlite3_vfs *baseVfs = nullptr;
int folderSyncedDeletes = 0;
int plainDeletes = 0;
int noteDelete(sqlite3_vfs *, const char *name, int syncDir) {
    (syncDir ? folderSyncedDeletes : plainDeletes)++;
    return baseVfs->xDelete(baseVfs, name, syncDir);
}
}  // namespace

// A file only: the folder entry of its journal.
void TestDurability::connectionSyncsTheFolder() {
    baseVfs = sqlite3_vfs_find(nullptr);
    sqlite3_vfs shim = *baseVfs;
    shim.zName = "noting-deletes";
    shim.xDelete = noteDelete;
    QCOMPARE(sqlite3_vfs_register(&shim, 1), SQLITE_OK);
    {
        TestDatabase db;
        addTickets(db, 1);
        Query query(db.transaction());
        openTickets(query);
        query.edit();
        query.setText(query.requireField(QStringLiteral("备注")), QStringLiteral("x"));
        folderSyncedDeletes = plainDeletes = 0;
        save(query);
        // The journal of the reported save is gone for good, folder entry included.
        QVERIFY(folderSyncedDeletes >= 1);
        QCOMPARE(plainDeletes, 0);
    }
    sqlite3_vfs_unregister(&shim);
    sqlite3_vfs_register(baseVfs, 1);
}

QTEST_GUILESS_MAIN(TestDurability)
#include "tst_durability.moc"
