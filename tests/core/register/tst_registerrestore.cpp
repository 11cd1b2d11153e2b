#include <sqlite3.h>

#include <QtTest>

#include "core/clock.h"
#include "core/database.h"
#include "core/register/registerrestore.h"
#include "core/register/ticketregister.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "toolrun.h"

namespace {
const QDateTime now(QDate(2025, 12, 13), QTime(9, 0, 0));
const QString first = QStringLiteral("20251213070000001");
const QString second = QStringLiteral("20251213070000002");
const QString third = QStringLiteral("20251213080000003");

// Runs statements on a file with a connection of its own, as another tool would; the
// engine's text when they fail.
QString changeFile(const QString &path, const QString &sql) {
    sqlite3 *handle = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &handle);
    char *error = nullptr;
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString text = rc == SQLITE_OK ? QString() : QString::fromUtf8(error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(handle);
    return text;
}

// The first column of each row of `sql` on the file, as text.
QStringList readFile(const QString &path, const QString &sql) {
    sqlite3 *handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr);
    QStringList out;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return out;
}

// The statements that make `table` of the file anew from its definition with `from` replaced
// by `to` (or from `to` alone when `from` is empty), keeping its rows, as another tool
// rebuilds a table.
QString rebuilt(const QString &path, const QString &table, const QString &from, const QString &to) {
    const QStringList defined = readFile(
        path, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(table));
    const QString definition = from.isEmpty() ? to : QString(defined.value(0)).replace(from, to);
    const QString columns =
        readFile(path, QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table))
            .join(u',');
    // The triggers that name the table keep naming it.
    return QStringLiteral(
               "PRAGMA legacy_alter_table = ON; ALTER TABLE %1 RENAME TO %1_old; %2; INSERT INTO "
               "%1 (%3) SELECT %3 FROM %1_old; "
               "DROP TABLE %1_old;")
        .arg(table, definition, columns);
}

QStringList listed(const TicketRegister &tickets) {
    const Query &list = tickets.tickets();
    QStringList numbers;
    const int key = list.requireField(QStringLiteral("票号"));
    for (int row = 0; row < list.rowCount(); ++row)
        numbers << list.valueAt(row, key).asText();
    return numbers;
}
}  // namespace

// "恢复数据" without a window, on real files: the register lets go of its file while it is
// replaced and works on it again afterwards, whether the restore succeeded or not.
class TestRegisterRestore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void restore_data();
    void restore();
    void cancelledCheckGivesNothing();
    void onlyTheProgramsTablesAreRestored_data();
    void onlyTheProgramsTablesAreRestored();

private:
    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestRegisterRestore::init() {
    dialogs = ScriptedDialogs();
    clock.setFixed(now);
    db = std::make_unique<TestDatabase>();
    db->addTicket(first);
    db->addTicket(second);
}

void TestRegisterRestore::cleanup() {
    db.reset();
}

// clang-format off
void TestRegisterRestore::restore_data() {
    QTest::addColumn<QString>("after");          // what happens to the backup after its check
    QTest::addColumn<QStringList>("tickets");    // listed and stored afterwards
    QTest::addColumn<QString>("error");          // the start of the error thrown, if any

    QTest::newRow("restored") << "" << QStringList{first, second} << "";
    QTest::newRow("backup spoilt after its check") << "spoilt" << QStringList{second, third} << "“";
    QTest::newRow("backup gone after its check") << "gone" << QStringList{second, third} << "";
}
// clang-format on

void TestRegisterRestore::restore() {
    QFETCH(QString, after);
    QFETCH(QStringList, tickets);
    QFETCH(QString, error);
    const QString backup = QDir(db->dir()).filePath(QStringLiteral("chosen.db"));
    backupDatabase(db->path(), backup);
    // Since the copy: the first ticket deleted, a third one added.
    db->outside(QStringLiteral("DELETE FROM bangdan WHERE 票号 = ?"), {first});
    db->addTicket(third);
    TicketRegister shown(db->database(), dialogs, clock);
    shown.views().openToday();
    QCOMPARE(listed(shown), (QStringList{second, third}));

    const std::optional<BackupCheck> check = checkForRestore(backup, {});
    QVERIFY(check);
    QCOMPARE(check->ticketCount, 2);
    if (after == QLatin1String("spoilt")) {
        QFile file(backup);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("票号,客户\n");
    } else if (after == QLatin1String("gone")) {
        QVERIFY(QFile::remove(backup));
    }
    bool thrown = false;
    try {
        const RestoreResult result = restoreRegister(shown, backup, *check);
        QCOMPARE(result.restored.ticketCount, 2);
        QVERIFY(QFile::exists(result.previousCopy));
    } catch (const BackupError &e) {
        thrown = true;
        QVERIFY2(error.isEmpty() || e.text().startsWith(error), qPrintable(e.text()));
    }
    QCOMPARE(thrown, !after.isEmpty());

    // Restored or not, the register shows today's tickets of the file as it now is, and
    // saves to it.
    QCOMPARE(listed(shown), tickets);
    QVERIFY(db->transaction().isActive());
    QStringList stored;
    for (const QVariant &number :
         db->outside(QStringLiteral("SELECT 票号 FROM bangdan ORDER BY 票号")))
        stored << number.toString();
    QCOMPARE(stored, tickets);
    Query &list = shown.tickets();
    list.edit();
    list.setText(list.requireField(QStringLiteral("备注")), QStringLiteral("after"));
    QVERIFY(shown.save());
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 备注 = 'after'")),
             QVariantList{QStringLiteral("1")});
}

void TestRegisterRestore::cancelledCheckGivesNothing() {
    // Enough tickets that the check asks the operator along the way.
    db->outside(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                       "WHERE i < 4999) INSERT INTO bangdan (票号, 客户) "
                       "SELECT printf('2025110108%04d000', i), '甲' FROM n"));
    const QString backup = QDir(db->dir()).filePath(QStringLiteral("chosen.db"));
    backupDatabase(db->path(), backup);
    int asked = 0;
    const std::optional<BackupCheck> check = checkForRestore(backup, [&asked] {
        ++asked;
        return false;
    });
    QVERIFY(asked > 0);
    QVERIFY(!check);
    // A file that is no backup is an error, not a cancel.
    QFile text(QDir(db->dir()).filePath(QStringLiteral("text.db")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("票号,客户\n");
    text.close();
    QVERIFY_THROWS_EXCEPTION(BackupError, checkForRestore(text.fileName(), {}));
}

// clang-format off
void TestRegisterRestore::onlyTheProgramsTablesAreRestored_data() {
    QTest::addColumn<QString>("table");    // rebuilt with `from` replaced by `to`, when named
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("change");   // then run on the backup
    QTest::addColumn<QString>("refusal");  // part of the reason, empty when it is restored

    // Each would change what a save stores or keeps, or make every save fail.
    QTest::newRow("a new ticket replacing the plate's last")
        << "bangdan" << "大写 VARCHAR(100)" << "大写 VARCHAR(100), UNIQUE(车号) ON CONFLICT REPLACE" << ""
        << "的数据表 bangdan 有本程序不建立的约束：UNIQUE(车号) ON CONFLICT REPLACE，不能用来恢复";
    QTest::newRow("one log row a ticket")
        << "guobang_log" << "时间 DATETIME" << "时间 DATETIME, UNIQUE (票号) ON CONFLICT REPLACE" << ""
        << "数据表 guobang_log 有本程序不建立的约束：UNIQUE (票号) ON CONFLICT REPLACE";
    QTest::newRow("a missing gross stored as 99")
        << "bangdan" << "毛重 NUMERIC(8,3)" << "毛重 NUMERIC(8,3) NOT NULL ON CONFLICT REPLACE DEFAULT 99" << ""
        << "约束：毛重 NOT NULL ON CONFLICT REPLACE、毛重 DEFAULT 99";
    QTest::newRow("no primary key")
        << "bangdan" << "票号 VARCHAR(30) PRIMARY KEY" << "票号 VARCHAR(30)" << ""
        << "数据表 bangdan 缺少本程序建立的约束：票号 PRIMARY KEY";
    QTest::newRow("a CHECK that refuses every gross")
        << "bangdan" << "大写 VARCHAR(100)" << "大写 VARCHAR(100), CHECK (毛重 IS NULL)" << ""
        << "数据表 bangdan 有本程序不建立的约束：CHECK (毛重 IS NULL)";
    QTest::newRow("a UNIQUE index")
        << "" << "" << "" << "CREATE UNIQUE INDEX one_a_plate ON bangdan (车号)"
        << "数据表 bangdan 有本程序不建立的索引：CREATE UNIQUE INDEX one_a_plate ON bangdan (车号)";
    QTest::newRow("the search's index made UNIQUE")
        << "" << "" << ""
        << "DROP INDEX bangdan_by_kehu; CREATE UNIQUE INDEX bangdan_by_kehu ON bangdan (客户)"
        << "有本程序不建立的索引：CREATE UNIQUE INDEX bangdan_by_kehu";
    QTest::newRow("an index on an expression that fails")
        << "" << "" << "" << "CREATE INDEX by_remark ON bangdan (json(备注))"
        << "有本程序不建立的索引：CREATE INDEX by_remark ON bangdan (json(备注))";
    QTest::newRow("a partial index")
        << "" << "" << "" << "CREATE INDEX weighed ON bangdan (车号) WHERE json_valid(备注)"
        << "有本程序不建立的索引：CREATE INDEX weighed";
    QTest::newRow("a foreign key")
        << "guobang_log" << "票号 VARCHAR(30)" << "票号 VARCHAR(30) REFERENCES bangdan (票号) ON DELETE CASCADE" << ""
        << "约束：票号 REFERENCES bangdan (票号) ON DELETE CASCADE";
    QTest::newRow("a foreign key of the table")
        << "guobang_log" << "时间 DATETIME" << "时间 DATETIME, FOREIGN KEY (票号) REFERENCES bangdan" << ""
        << "约束：FOREIGN KEY (票号) REFERENCES bangdan";
    QTest::newRow("a changed type")
        << "bangdan" << "毛重 NUMERIC(8,3)" << "毛重 TEXT" << ""
        << "数据表 bangdan 的列 毛重 的类型是 TEXT，本程序建立的是 NUMERIC(8,3)";
    QTest::newRow("a default")
        << "tongxun" << "下限 NUMERIC(8,3)" << "下限 NUMERIC(8,3) DEFAULT 5" << ""
        << "数据表 tongxun 有本程序不建立的约束：下限 DEFAULT 5";
    QTest::newRow("a changed default")
        << "cheliang" << "有效天数 INTEGER" << "有效天数 INTEGER DEFAULT 0" << ""
        << "约束：有效天数 DEFAULT 0";
    QTest::newRow("WITHOUT ROWID")
        << "bangdan" << "大写 VARCHAR(100)\n)" << "大写 VARCHAR(100)\n) WITHOUT ROWID" << ""
        << "数据表 bangdan 有本程序不建立的表选项：WITHOUT ROWID";
    QTest::newRow("STRICT")
        << "bangdan_values_chehao" << "WITHOUT ROWID" << "WITHOUT ROWID, STRICT" << ""
        << "数据表 bangdan_values_chehao 有本程序不建立的表选项：STRICT";
    QTest::newRow("COLLATE NOCASE on the number")
        << "bangdan" << "票号 VARCHAR(30) PRIMARY KEY" << "票号 VARCHAR(30) COLLATE NOCASE PRIMARY KEY" << ""
        << "约束：票号 COLLATE NOCASE";
    QTest::newRow("AUTOINCREMENT")
        << "xinxi" << "ID INTEGER PRIMARY KEY" << "ID INTEGER PRIMARY KEY AUTOINCREMENT" << ""
        << "有本程序不建立的约束：ID PRIMARY KEY AUTOINCREMENT；数据表 xinxi 缺少本程序建立的约束：ID PRIMARY KEY";
    QTest::newRow("a generated column")
        << "bangdan" << "大写 VARCHAR(100)" << "大写 VARCHAR(100), 核对 TEXT AS (json(备注)) STORED" << ""
        << "约束：核对 AS (json(备注)) STORED";
    QTest::newRow("a column of the program's own with a UNIQUE")
        << "cheliang" << "客户 VARCHAR(50)" << "客户 VARCHAR(50) CONSTRAINT one UNIQUE ON CONFLICT REPLACE" << ""
        << "约束：客户 CONSTRAINT one UNIQUE ON CONFLICT REPLACE";
    QTest::newRow("a column of its own with a UNIQUE")
        << "bangdan" << "大写 VARCHAR(100)" << "大写 VARCHAR(100), 司机 VARCHAR(20) UNIQUE ON CONFLICT REPLACE DEFAULT ''" << ""
        << "约束：司机 UNIQUE ON CONFLICT REPLACE，";
    // Refused before: what the program never makes, and a column it never fills.
    QTest::newRow("a trigger")
        << "" << "" << ""
        << "CREATE TRIGGER plus_one AFTER UPDATE OF 毛重 ON bangdan BEGIN UPDATE bangdan SET 毛重 = "
           "new.毛重 + 1 WHERE 票号 = new.票号; END"
        << "备份含有本程序不建立的触发器：plus_one";
    QTest::newRow("a view") << "" << "" << "" << "CREATE VIEW 今日 AS SELECT * FROM bangdan"
                            << "备份含有本程序不建立的视图：今日";
    QTest::newRow("a password of another width")
        << "yonghu" << "kouling VARCHAR(128)" << "kouling VARCHAR(20)" << ""
        << "数据表 yonghu 的列 kouling 的类型是 VARCHAR(20)，本程序建立的是 VARCHAR(128)";
    QTest::newRow("a column every insert must fill")
        << "xinxi" << "名称 VARCHAR(50)" << "名称 VARCHAR(50), 站点 TEXT NOT NULL" << ""
        << "必填列 xinxi.站点";

    // Restored: the program's own file, the shape of the first files it worked on, and what
    // changes nothing of a save.
    QTest::newRow("the program's own file") << "" << "" << "" << "" << "";
    QTest::newRow("the original shape")
        << "" << "" << ""
        << "DROP TABLE guobang_log; DROP TABLE cheliang; DROP TABLE shezhi; "
           "DROP TRIGGER bangdan_values_kehu_insert; DROP TRIGGER bangdan_values_kehu_update; "
           "DROP TRIGGER bangdan_values_chehao_insert; DROP TRIGGER bangdan_values_chehao_update; "
           "DROP TABLE bangdan_values_kehu; DROP TABLE bangdan_values_chehao; DROP INDEX bangdan_by_kehu; "
           "DROP INDEX bangdan_by_chehao; ALTER TABLE tongxun DROP COLUMN 允差; "
           "ALTER TABLE tongxun DROP COLUMN 下限; ALTER TABLE tongxun DROP COLUMN 自动打印"
        << "";
    QTest::newRow("the password's width of earlier files")
        << "yonghu" << "kouling VARCHAR(128)" << "kouling VARCHAR(30)" << "" << "";
    QTest::newRow("a column added at start-up")
        << "" << "" << ""
        << "ALTER TABLE tongxun DROP COLUMN 自动打印; ALTER TABLE tongxun DROP COLUMN 下限; "
           "ALTER TABLE tongxun ADD COLUMN \"自动打印\" integer"
        << "";
    QTest::newRow("written in another style")
        << "bangdan" << ""
        << "create table \"BANGDAN\" ( [票号] varchar ( 30 )  primary key on conflict abort, `客户` "
           "Varchar(50), \"车号\" VARCHAR(12) NULL,品名 varchar(20), 规格 varchar(30), 毛重 "
           "numeric(8, 3), 毛重日期 datetime, 皮重 Numeric (8,3), 皮重日期 DateTime, 过磅员 "
           "varchar(10), 监磅员 varchar(10), 备注 varchar(100), /* 净重, */ 净重 numeric(8,3), "
           "大写 varchar(100) -- 大写\n)"
        << "" << "";
    QTest::newRow("options in another style")
        << "bangdan_values_kehu" << "" << "CREATE TABLE bangdan_values_kehu (\"客户\" text "
           "constraint 客户键 primary key)  without   rowid"
        << "" << "";
    QTest::newRow("indexes of the site's own")
        << "" << "" << ""
        << "CREATE INDEX by_goods ON bangdan (品名, 规格 DESC); CREATE INDEX by_name ON xinxi "
           "(名称 COLLATE NOCASE); CREATE INDEX log_time ON guobang_log (时间)"
        << "";
    QTest::newRow("a column and a table of the site's own")
        << "" << "" << ""
        << "ALTER TABLE bangdan ADD COLUMN 司机 VARCHAR(20) DEFAULT ''; CREATE TABLE 备忘 (内容 "
           "TEXT UNIQUE, CHECK (内容 <> ''))"
        << "";
}
// clang-format on

// "bangdan-db check" and "恢复数据" take a backup only when each table of the program is as
// the program makes it or made it before: a table rebuilt with other constraints would change
// what every later save stores. A file restored saves as the program's own does.
void TestRegisterRestore::onlyTheProgramsTablesAreRestored() {
    QFETCH(QString, table);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, change);
    QFETCH(QString, refusal);
    const QString backup = QDir(db->dir()).filePath(QStringLiteral("chosen.db"));
    backupDatabase(db->path(), backup);
    if (!table.isEmpty())
        QCOMPARE(changeFile(backup, rebuilt(backup, table, from, to)), QString());
    if (!change.isEmpty())
        QCOMPARE(changeFile(backup, change), QString());
    db->addTicket(third);

    const ToolRun check =
        runTool(QStringLiteral(BANGDAN_DB_TOOL), {QStringLiteral("check"), backup});
    TicketRegister shown(db->database(), dialogs, clock);
    shown.views().openToday();
    if (!refusal.isEmpty()) {
        QCOMPARE(check.exitCode, 1);
        QVERIFY2(check.errors.contains(refusal), qPrintable(check.errors));
        QVERIFY2(!check.out.contains(QStringLiteral("正常")), qPrintable(check.out));
        try {
            checkForRestore(backup, {});
            QFAIL("restored");
        } catch (const BackupError &e) {
            QVERIFY2(e.text().contains(refusal), qPrintable(e.text()));
        }
        QCOMPARE(listed(shown), (QStringList{first, second, third}));
        return;
    }
    QVERIFY2(check.exitCode == 0, qPrintable(check.errors));
    QVERIFY2(check.out.startsWith(QStringLiteral("正常：2 张磅单")), qPrintable(check.out));
    const std::optional<BackupCheck> checked = checkForRestore(backup, {});
    QVERIFY(checked);
    restoreRegister(shown, backup, *checked);
    QCOMPARE(listed(shown), (QStringList{first, second}));

    // Two visits of one truck: two tickets, each with its weight and its record in the log.
    const QString plate = QStringLiteral("鲁A12345");
    for (const QString &gross : {QStringLiteral("30"), QStringLiteral("40")}) {
        shown.addTicket();
        Query &list = shown.tickets();
        list.edit();
        list.setText(list.requireField(QStringLiteral("车号")), plate);
        list.setText(list.requireField(QStringLiteral("毛重")), gross);
        QVERIFY(shown.save());
    }
    QCOMPARE(db->outside(QStringLiteral("SELECT 毛重 FROM bangdan WHERE 车号 = ? ORDER BY 毛重"),
                         {plate}),
             (QVariantList{QStringLiteral("30"), QStringLiteral("40")}));
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM guobang_log WHERE 列名 = '毛重' AND "
                                        "票号 IN (SELECT 票号 FROM bangdan WHERE 车号 = ?)"),
                         {plate}),
             QVariantList{QStringLiteral("2")});
}

QTEST_MAIN(TestRegisterRestore)
#include "tst_registerrestore.moc"
