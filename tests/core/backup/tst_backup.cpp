#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QScopeGuard>
#include <QtTest>

#include "core/account/password.h"
#include "core/backup/backup.h"
#include "core/partialfiles.h"
#include "core/record/chainhead.h"
#include "core/shippedfiles.h"
#include "core/sitesettings.h"
#include "data/connection.h"
#include "data/statement.h"
#include "testdatabase.h"
#include "toolrun.h"

namespace {

const QString saved1 = QStringLiteral("20261215080000000");
const QString saved2 = QStringLiteral("20261215093015123");
const QString pending = QStringLiteral("20261216070000000");

// Saved tickets, with enough text that the file takes several pages.
void addSavedTickets(TestDatabase &db) {
    const QString remark(90, QChar(u'备'));
    db.addTicket(
        saved1, {{QStringLiteral("客户"), QStringLiteral("甲")}, {QStringLiteral("备注"), remark}});
    db.addTicket(
        saved2, {{QStringLiteral("客户"), QStringLiteral("乙")}, {QStringLiteral("备注"), remark}});
    db.outside(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 199) INSERT INTO bangdan (票号, 备注) "
                              "SELECT printf('2026110108%04d000', i), ? FROM n"),
               {remark});
}

constexpr int savedCount = 202;

// The ticket numbers of a database file, read by a connection of their own.
QStringList ticketsOf(const QString &path, const QString &condition = QStringLiteral("1")) {
    sqlite3 *db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const QByteArray sql = "SELECT 票号 FROM bangdan WHERE " + condition.toUtf8() + " ORDER BY 1";
    sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
    QStringList out;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

QStringList namedTickets(const QString &path) {
    return ticketsOf(path, QStringLiteral("票号 NOT LIKE '20261101%'"));
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Runs statements on a file with a connection of their own, as another tool would.
void changeFile(const QString &path, const QString &sql) {
    sqlite3 *handle = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &handle);
    char *error = nullptr;
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const QString text = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(handle);
    QVERIFY2(rc == SQLITE_OK, qPrintable(text));
}

// The journal mode a file opens in.
QString journalModeOf(const QString &path) {
    sqlite3 *handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(handle, "PRAGMA journal_mode", -1, &stmt, nullptr);
    QString mode;
    if (sqlite3_step(stmt) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(handle);
    return mode;
}

// Changes that turn a copy of the program's file into one it never makes.
const QMap<QString, QString> &hostileChanges() {
    static const QMap<QString, QString> changes{
        {QStringLiteral("trigger adding tickets"),
         QStringLiteral("CREATE TRIGGER add_more AFTER INSERT ON bangdan WHEN new.票号 NOT LIKE "
                        "'%x' BEGIN INSERT INTO bangdan (票号) VALUES (new.票号 || 'x'); END")},
        {QStringLiteral("trigger raising weights"),
         QStringLiteral("CREATE TRIGGER plus_one AFTER UPDATE OF 毛重 ON bangdan BEGIN UPDATE "
                        "bangdan SET 毛重 = new.毛重 + 1 WHERE 票号 = new.票号; END")},
        {QStringLiteral("trigger silencing the log"),
         QStringLiteral("CREATE TRIGGER silence BEFORE INSERT ON guobang_log BEGIN SELECT "
                        "RAISE(IGNORE); END")},
        {QStringLiteral("search helper's trigger changed"),
         QStringLiteral("DROP TRIGGER bangdan_values_kehu_insert; CREATE TRIGGER "
                        "bangdan_values_kehu_insert AFTER INSERT ON bangdan BEGIN DELETE FROM "
                        "bangdan_values_kehu; END")},
        {QStringLiteral("view in place of a search helper"),
         QStringLiteral("DROP TRIGGER bangdan_values_kehu_insert; DROP TRIGGER "
                        "bangdan_values_kehu_update; DROP TABLE bangdan_values_kehu; CREATE "
                        "VIEW bangdan_values_kehu AS SELECT '无' AS 客户")},
        {QStringLiteral("missing column"), QStringLiteral("ALTER TABLE bangdan DROP COLUMN 皮重")},
        {QStringLiteral("column every insert must fill"),
         QStringLiteral("DROP TABLE xinxi; CREATE TABLE xinxi (ID INTEGER PRIMARY KEY, 分类 "
                        "VARCHAR(10), 名称 VARCHAR(50), 站点 TEXT NOT NULL)")},
        {QStringLiteral("no users"), QStringLiteral("DELETE FROM yonghu")},
        {QStringLiteral("site settings without their values"),
         QStringLiteral("DROP TABLE shezhi; CREATE TABLE shezhi (名称 VARCHAR(20) PRIMARY KEY)")},
    };
    return changes;
}

// Files of the folder other than the named ones, hidden ones included.
QStringList filesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

const QDateTime morning(QDate(2026, 12, 16), QTime(8, 0, 5));

ToolRun tool(const QStringList &args, const QByteArray &input = {}) {
    return runTool(QStringLiteral(BANGDAN_DB_TOOL), args, input);
}

// The error that the call throws; one with an empty text when it throws none.
template <typename Call>
BackupError failureOf(Call call) {
    try {
        call();
    } catch (const BackupError &error) {
        return error;
    }
    return BackupError(QString());
}

// A made-up hash for the record row `sequence`, distinct for each.
QString rowHashOf(qint64 sequence) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::number(sequence), QCryptographicHash::Sha256).toHex());
}

// Record rows 1 … `count` written and committed by another connection: the copies read a
// register's head from its newest row.
void addRecordRows(TestDatabase &db, qint64 first, qint64 count) {
    for (qint64 sequence = first; sequence < first + count; ++sequence)
        db.outside(QStringLiteral("INSERT INTO jilu (序号, 时间, 种类, 票号, 前哈希, 哈希) "
                                  "VALUES (?, '2026-12-15 08:00:00.000', '增加', ?, ?, ?)"),
                   {sequence, saved1, rowHashOf(sequence - 1), rowHashOf(sequence)});
}

QString headLine(qint64 sequence) {
    return QStringLiteral("%1:%2\n").arg(sequence).arg(rowHashOf(sequence));
}

QString fileText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class TestBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupHoldsOnlySavedTickets();
    void backupRefusesAFolderItCannotWrite_data();
    void backupRefusesAFolderItCannotWrite();
    void backupRefusesTheDatabaseItself();
    void backupRefusesTheTemplate();
    void startRemovesWhatAKillLeft();
    void fullDiskLeavesNoPartialFile();
    void dailyBackupRunsOnceADayAndKeeps30();
    void dailyBackupFailureIsReportedNotThrown();
    void checkAcceptsAGoodBackup();
    void checkAndRestoreRefuseADamagedFile_data();
    void checkAndRestoreRefuseADamagedFile();
    void restoreReplacesTheTicketsAndKeepsThePrevious();
    void restoreAcceptsOlderShapes_data();
    void restoreAcceptsOlderShapes();
    void dailyBackupRemovesPartialCopies();
    void dailyRetentionWithTheClockBehind_data();
    void dailyRetentionWithTheClockBehind();
    void restoreOverADamagedDatabase_data();
    void restoreOverADamagedDatabase();
    void restoreWhileTheProgramIsConnectedChangesNothing();
    void commandLineBackupAndCheck();
    void commandLineCreateTakesThePasswordFromInput_data();
    void commandLineCreateTakesThePasswordFromInput();
    void copiesCarryTheirOwnHead_data();
    void copiesCarryTheirOwnHead();
    void copyWithoutRecordHasNoHead();
    void retentionRemovesTheHeadWithItsCopy();
    void checkReadsTheHeadOfTheBackup_data();
    void checkReadsTheHeadOfTheBackup();
    void restoreHandsOverTheHeadItBroughtBack();

private:
    // Makes each kind of damaged file in dir; returns the path for the row's kind.
    static QString damagedFile(TestDatabase &db, const QString &kind);
};

QString TestBackup::damagedFile(TestDatabase &db, const QString &kind) {
    const QString path = QDir(db.dir()).filePath(QStringLiteral("bad.db"));
    if (kind == QLatin1String("missing")) {
        // Nothing there.
    } else if (kind == QLatin1String("text")) {
        writeFile(path, QByteArray("票号,客户\n20261215080000000,甲\n").repeated(20));
    } else if (kind == QLatin1String("empty")) {
        writeFile(path, {});
    } else {
        const BackupResult copy = backupDatabase(db.path(), path);
        if (kind == QLatin1String("truncated")) {
            QFile file(copy.path);
            file.resize(file.size() / 2);
        } else if (kind == QLatin1String("no table")) {
            sqlite3 *handle = nullptr;
            sqlite3_open(QFile::encodeName(copy.path).constData(), &handle);
            sqlite3_exec(handle, "DROP TABLE yonghu", nullptr, nullptr, nullptr);
            sqlite3_close(handle);
        } else if (hostileChanges().contains(kind)) {
            changeFile(copy.path, hostileChanges()[kind]);
        } else if (kind == QLatin1String("corrupt page")) {
            // A page of the tickets' table overwritten: the header still holds.
            QFile file(copy.path);
            file.open(QIODevice::ReadWrite);
            file.seek(file.size() - 4096 * 3);
            file.write(QByteArray(4096, '\x5a'));
        }
    }
    return path;
}

void TestBackup::backupHoldsOnlySavedTickets() {
    TestDatabase db;
    addSavedTickets(db);
    // Written in the program's open transaction and not committed.
    db.inside(QStringLiteral("INSERT INTO bangdan (票号, 客户) VALUES (?, '丙')"), {pending});
    QVERIFY(db.transaction().hasUncommittedChanges());

    const QString target = defaultBackupPath(db.path(), morning);
    QCOMPARE(target, QDir(db.dir()).filePath(QStringLiteral("backup/database-20261216-080005.db")));
    const BackupResult result = backupDatabase(db.transaction(), target);
    QCOMPARE(result.path, target);
    QVERIFY(result.uncommittedChanges);
    QCOMPARE(namedTickets(target), (QStringList{saved1, saved2}));
    QCOMPARE(checkBackup(target).ticketCount, savedCount);
    QCOMPARE(filesIn(QFileInfo(target).path()), QStringList{QFileInfo(target).fileName()});

    // The program's pending ticket is still there, still uncommitted, and can be saved.
    QVERIFY(db.transaction().hasUncommittedChanges());
    QCOMPARE(db.inside(QStringLiteral("SELECT count(*) FROM bangdan")).value(0).toInt(),
             savedCount + 1);
    db.transaction().commitRetaining();
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2, pending}));

    // Why the copy reads through a connection of its own: the engine will not copy from a
    // connection in the middle of a write at all, as the program's is while it holds a ticket.
    db.inside(QStringLiteral("DELETE FROM bangdan WHERE 票号 = ?"), {pending});
    sqlite3 *writing = nullptr;
    sqlite3 *memory = nullptr;
    sqlite3_open(QDir(db.dir()).filePath(QStringLiteral("writing.db")).toUtf8().constData(),
                 &writing);
    QCOMPARE(sqlite3_exec(writing, "CREATE TABLE t (x); BEGIN; INSERT INTO t VALUES (1)", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    sqlite3_open(":memory:", &memory);
    sqlite3_backup *own = sqlite3_backup_init(memory, "main", writing, "main");
    QVERIFY(own);
    const int stepped = sqlite3_backup_step(own, -1);
    sqlite3_backup_finish(own);
    sqlite3_close(memory);
    sqlite3_close(writing);
    QCOMPARE(stepped, SQLITE_BUSY);
    QCOMPARE(backupDatabase(db.transaction(), target).uncommittedChanges, true);
    QCOMPARE(checkBackup(target).ticketCount, savedCount + 1);
}

void TestBackup::backupRefusesAFolderItCannotWrite_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("folder is a file")
        << QStringLiteral("file") << QStringLiteral("无法创建备份文件夹");
    QTest::newRow("read-only folder")
        << QStringLiteral("read-only") << QStringLiteral("无法写入备份文件夹");
}

void TestBackup::backupRefusesAFolderItCannotWrite() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TestDatabase db;
    addSavedTickets(db);
    const QString folder = QDir(db.dir()).filePath(QStringLiteral("target"));
    if (kind == QLatin1String("file")) {
        writeFile(folder, "not a folder");
    } else {
        if (::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    const QString target = folder + QStringLiteral("/copy.db");
    const BackupError error = failureOf([&] { backupDatabase(db.path(), target); });
    QVERIFY2(error.text().contains(message), qPrintable(error.text()));
    QVERIFY2(error.text().contains(QDir::toNativeSeparators(folder)), qPrintable(error.text()));
    QVERIFY(!QFileInfo::exists(target));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestBackup::backupRefusesTheDatabaseItself() {
    TestDatabase db;
    addSavedTickets(db);
    // The same file by another name.
    const QString sameFile = db.dir() + QStringLiteral("/./database.db");
    const BackupError error = failureOf([&] { backupDatabase(db.transaction(), sameFile); });
    QVERIFY2(error.text().contains(QStringLiteral("不能备份到数据库文件本身")),
             qPrintable(error.text()));
    QCOMPARE(checkBackup(db.path()).ticketCount, savedCount);
}

void TestBackup::fullDiskLeavesNoPartialFile() {
    TestDatabase db;
    addSavedTickets(db);
    const QString folder = QDir(db.dir()).filePath(QStringLiteral("backup"));
    const QString target = folder + QStringLiteral("/copy.db");
    // Room for a few pages only, as on a disk that fills up during the copy.
    const BackupError error =
        failureOf([&] { backupDatabase(db.path(), target, BackupOptions{4}); });
    QVERIFY2(error.text().contains(QStringLiteral("磁盘空间不足")), qPrintable(error.text()));
    QCOMPARE(error.kind(), DatabaseError::Kind::Full);
    QCOMPARE(filesIn(folder), QStringList());
    // The database itself is untouched and a copy with room succeeds.
    QCOMPARE(checkBackup(backupDatabase(db.path(), target).path).ticketCount, savedCount);
}

void TestBackup::dailyBackupRunsOnceADayAndKeeps30() {
    TestDatabase db;
    addSavedTickets(db);
    const QDir folder(QDir(db.dir()).filePath(QStringLiteral("backup")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    // Thirty-two older automatic copies: all of November and the last two days of October.
    QStringList old{QStringLiteral("20261030"), QStringLiteral("20261031")};
    for (int day = 1; day <= 30; ++day)
        old << QStringLiteral("202611%1").arg(day, 2, 10, QChar(u'0'));
    for (const QString &date : old)
        writeFile(folder.filePath(QStringLiteral("database-auto-%1-070000.db").arg(date)),
                  "old copy");
    // The operator's own copies and other files never count as automatic ones.
    const QStringList others{QStringLiteral("database-20260101-120000.db"),
                             QStringLiteral("database-before-restore-20260102-120000.db"),
                             QStringLiteral("database-auto-2026.db"), QStringLiteral("notes.txt")};
    for (const QString &name : others)
        writeFile(folder.filePath(name), "keep");

    const DailyBackupResult first = runDailyBackup(db.path(), morning);
    QCOMPARE(first.status, DailyBackupResult::Status::Made);
    QCOMPARE(first.path, folder.filePath(QStringLiteral("database-auto-20261216-080005.db")));
    QCOMPARE(first.removed, 3);
    QCOMPARE(checkBackup(first.path).ticketCount, savedCount);

    const QStringList automatic = folder.entryList({QStringLiteral("database-auto-*-*.db")},
                                                   QDir::Files, QDir::Name | QDir::Reversed);
    QCOMPARE(automatic.size(), automaticBackupsKept);
    QCOMPARE(automatic.first(), QStringLiteral("database-auto-20261216-080005.db"));
    // The oldest went: both of October and the first of November.
    QVERIFY(!automatic.contains(QStringLiteral("database-auto-20261101-070000.db")));
    QVERIFY(automatic.contains(QStringLiteral("database-auto-20261102-070000.db")));
    for (const QString &name : others)
        QVERIFY2(folder.exists(name), qPrintable(name));

    // Later the same day: nothing more.
    const DailyBackupResult again = runDailyBackup(db.path(), morning.addSecs(6 * 3600));
    QCOMPARE(again.status, DailyBackupResult::Status::AlreadyToday);
    QCOMPARE(again.path, first.path);
    QCOMPARE(folder.entryList(QDir::Files).size(), automaticBackupsKept + others.size());

    // The next day's first start makes the next one.
    const DailyBackupResult tomorrow = runDailyBackup(db.path(), morning.addDays(1));
    QCOMPARE(tomorrow.status, DailyBackupResult::Status::Made);
    QCOMPARE(tomorrow.removed, 1);
}

void TestBackup::dailyBackupFailureIsReportedNotThrown() {
    TestDatabase db;
    // The folder for the copies cannot be made: a file stands in its place.
    writeFile(QDir(db.dir()).filePath(QStringLiteral("backup")), "in the way");
    const DailyBackupResult result = runDailyBackup(db.path(), morning);
    QCOMPARE(result.status, DailyBackupResult::Status::Failed);
    QVERIFY2(result.message.startsWith(QStringLiteral("自动备份失败：")),
             qPrintable(result.message));
}

void TestBackup::checkAcceptsAGoodBackup() {
    TestDatabase db;
    addSavedTickets(db);
    const BackupCheck check =
        checkBackup(backupDatabase(db.path(), defaultBackupPath(db.path(), morning)).path);
    QCOMPARE(check.ticketCount, savedCount);
    QCOMPARE(check.newestTicket, saved2);
    QCOMPARE(check.newestDate, QDateTime(QDate(2026, 12, 15), QTime(9, 30, 15, 123)));
}

void TestBackup::checkAndRestoreRefuseADamagedFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("text") << QStringLiteral("text") << QStringLiteral("不是 SQLite 数据库文件");
    QTest::newRow("empty") << QStringLiteral("empty") << QStringLiteral("不是 SQLite 数据库文件");
    QTest::newRow("truncated") << QStringLiteral("truncated") << QStringLiteral("文件被截断");
    QTest::newRow("corrupt page") << QStringLiteral("corrupt page") << QStringLiteral("已损坏");
    QTest::newRow("no table") << QStringLiteral("no table") << QStringLiteral("缺少数据表 yonghu");
    QTest::newRow("missing") << QStringLiteral("missing") << QStringLiteral("找不到文件");
    // Files whose schema the program never makes: each would change what a save stores, what
    // the log keeps or what a search finds, or keep everyone out.
    const auto hostile = [](const char *kind, const QString &message) {
        QTest::newRow(kind) << QString::fromUtf8(kind) << message;
    };
    hostile("trigger adding tickets", QStringLiteral("备份含有本程序不建立的触发器：add_more"));
    hostile("trigger raising weights", QStringLiteral("备份含有本程序不建立的触发器：plus_one"));
    hostile("trigger silencing the log", QStringLiteral("备份含有本程序不建立的触发器：silence"));
    hostile("search helper's trigger changed",
            QStringLiteral("备份含有本程序不建立的触发器：bangdan_values_kehu_insert"));
    hostile("view in place of a search helper",
            QStringLiteral("备份含有本程序不建立的视图：bangdan_values_kehu"));
    hostile("missing column", QStringLiteral("缺少列 bangdan.皮重"));
    hostile("column every insert must fill", QStringLiteral("必填列 xinxi.站点"));
    hostile("no users", QStringLiteral("没有任何用户，恢复后将无法登录"));
    hostile("site settings without their values", QStringLiteral("缺少列 shezhi.值"));
}

void TestBackup::checkAndRestoreRefuseADamagedFile() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TestDatabase db;
    addSavedTickets(db);
    const QString path = damagedFile(db, kind);
    const BackupError error = failureOf([&] { checkBackup(path); });
    QVERIFY2(error.text().contains(message), qPrintable(error.text()));
    QVERIFY2(error.text().contains(QDir::toNativeSeparators(path)), qPrintable(error.text()));

    // Nor is it restored: the database file stays as it was, and no copy of it is made.
    const QByteArray before = [&] {
        QFile file(db.path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    db.connection().close();
    const BackupError refused = failureOf([&] { restoreDatabase(path, db.path(), morning); });
    QVERIFY2(refused.text().contains(message), qPrintable(refused.text()));
    QFile file(db.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QVERIFY(!QFileInfo::exists(QDir(db.dir()).filePath(QStringLiteral("backup"))));
}

void TestBackup::restoreReplacesTheTicketsAndKeepsThePrevious() {
    TestDatabase db;
    addSavedTickets(db);
    const QString copy = backupDatabase(db.path(), defaultBackupPath(db.path(), morning)).path;
    db.inside(QStringLiteral("INSERT INTO bangdan (票号) VALUES (?)"), {pending});
    db.inside(QStringLiteral("DELETE FROM bangdan WHERE 票号 = ?"), {saved1});
    db.transaction().commitRetaining();
    QCOMPARE(namedTickets(db.path()), (QStringList{saved2, pending}));

    // The program closes its connection for the restore and opens it again after.
    db.connection().close();
    const RestoreResult result = restoreDatabase(copy, db.path(), morning.addSecs(60));
    QCOMPARE(result.restored.ticketCount, savedCount);
    QCOMPARE(result.restored.newestTicket, saved2);
    QCOMPARE(result.previousCopy, QDir(db.dir()).filePath(QStringLiteral(
                                      "backup/database-before-restore-20261216-080105.db")));
    QCOMPARE(namedTickets(result.previousCopy), (QStringList{saved2, pending}));

    db.connection().open();
    db.transaction().start();
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2}));
    QCOMPARE(db.inside(QStringLiteral("SELECT count(*) FROM bangdan")).value(0).toInt(),
             savedCount);
    QCOMPARE(checkBackup(db.path()).ticketCount, savedCount);
    // The file keeps its owner-only mode.
    QCOMPARE(QFile::permissions(db.path()) & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
}

void TestBackup::restoreAcceptsOlderShapes_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("the program's own copy") << QString();
    QTest::newRow("before the weighing log") << QStringLiteral("DROP TABLE guobang_log");
    QTest::newRow("before the search helpers") << QStringLiteral(
        "DROP TRIGGER bangdan_values_kehu_insert; DROP TRIGGER "
        "bangdan_values_kehu_update; DROP TABLE bangdan_values_kehu; DROP "
        "TRIGGER bangdan_values_chehao_insert; DROP TRIGGER "
        "bangdan_values_chehao_update; DROP TABLE bangdan_values_chehao; DROP "
        "INDEX bangdan_by_kehu; DROP INDEX bangdan_by_chehao");
    QTest::newRow("before the tolerance") << QStringLiteral("ALTER TABLE tongxun DROP COLUMN 允差");
    QTest::newRow("before the floor, auto-print and vehicles") << QStringLiteral(
        "ALTER TABLE tongxun DROP COLUMN 下限; ALTER TABLE tongxun DROP COLUMN 自动打印; "
        "DROP TABLE IF EXISTS cheliang");
    QTest::newRow("before the site's settings") << QStringLiteral("DROP TABLE shezhi");
    QTest::newRow("copy of a file in WAL mode") << QStringLiteral("PRAGMA journal_mode=WAL");
}

// Older files' shapes that the program itself brings up to date are restored, and the live
// file keeps its own journal mode whatever the backup's was.
void TestBackup::restoreAcceptsOlderShapes() {
    QFETCH(QString, change);
    TestDatabase db;
    addSavedTickets(db);
    const QString copy = backupDatabase(db.path(), defaultBackupPath(db.path(), morning)).path;
    if (!change.isEmpty())
        changeFile(copy, change);
    QCOMPARE(checkBackup(copy).ticketCount, savedCount);
    db.connection().close();
    const RestoreResult result = restoreDatabase(copy, db.path(), morning.addSecs(60));
    QCOMPARE(result.restored.ticketCount, savedCount);
    QCOMPARE(journalModeOf(db.path()), QStringLiteral("delete"));
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2}));
    // Connected again, the program works on the file as on its own.
    db.connection().open();
    db.transaction().start();
    db.inside(QStringLiteral("INSERT INTO bangdan (票号, 客户) VALUES (?, '丙')"), {pending});
    db.transaction().commitRetaining();
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2, pending}));
    // Without the site's settings' table, both read as none set.
    QCOMPARE(sitesettings::read(db.connection()), sitesettings::Settings{});
}

// A copy over the ticket template would leave the register without its printed ticket.
void TestBackup::backupRefusesTheTemplate() {
    TestDatabase db;
    addSavedTickets(db);
    const QString ticket = QDir(db.dir()).filePath(TemplateFileName);
    writeFile(ticket, "the ticket");
    const QString sameFile = db.dir() + QStringLiteral("/./") + TemplateFileName;
    const BackupError error = failureOf([&] { backupDatabase(db.transaction(), sameFile); });
    QVERIFY2(error.text().contains(QStringLiteral("不能备份到磅单模板文件")),
             qPrintable(error.text()));
    QFile file(ticket);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the ticket"));
    QCOMPARE(filesIn(db.dir()).filter(QStringLiteral(".bangdan-partial-")), QStringList());
}

// Exports and copies cut off by a kill leave hidden files that the next start removes: only
// the program's own names, in the database's folder and in backup/, and never one that is
// still being written.
void TestBackup::startRemovesWhatAKillLeft() {
    TestDatabase db;
    addSavedTickets(db);
    const QDir folder(db.dir());
    const QDir backups(folder.filePath(QStringLiteral("backup")));
    QVERIFY(backups.mkpath(QStringLiteral(".")));
    const QStringList leftOver{QStringLiteral(".bangdan-partial-磅单.xlsx.Ab12Cd"),
                               QStringLiteral(".磅单.xlsx.Qq34Rr")};
    for (const QString &name : leftOver)
        writeFile(folder.filePath(name), "cut off");
    writeFile(
        backups.filePath(QStringLiteral(".bangdan-partial-database-20261214-170000.db.Zz99Yy")),
        "cut off");
    const QString writing = QStringLiteral(".bangdan-partial-统计.xlsx.Lk34Mn");
    const QStringList kept{writing, QStringLiteral(".notes"), QStringLiteral("磅单.xlsx")};
    for (const QString &name : kept)
        writeFile(folder.filePath(name), "keep");
    const QStringList before = filesIn(folder.path());
    const PartialLock held(folder.filePath(writing));

    QCOMPARE(removeLeftoverPartialFiles(db.path()), 3);
    QStringList expected = before;
    for (const QString &name : leftOver)
        expected.removeAll(name);
    QCOMPARE(filesIn(folder.path()), expected);
    QCOMPARE(filesIn(backups.path()), QStringList());
}

void TestBackup::dailyBackupRemovesPartialCopies() {
    TestDatabase db;
    addSavedTickets(db);
    const QDir folder(QDir(db.dir()).filePath(QStringLiteral("backup")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    // Left by copies that were cut off: this version's name, with a journal, and the hidden
    // name earlier versions used.
    const QStringList leftOver{
        QStringLiteral(".bangdan-partial-database-auto-20261215-080000.db.Ab12Cd"),
        QStringLiteral(".bangdan-partial-database-auto-20261215-080000.db.Ab12Cd-journal"),
        QStringLiteral(".bangdan-partial-database-20261214-170000.db.Qq34Rr-journal"),
        QStringLiteral(".database-auto-20261214-080000.db.Zz99Yy")};
    for (const QString &name : leftOver)
        writeFile(folder.filePath(name), QByteArray(4096, 'p'));
    // One that another program is writing right now, and files that are no copies at all.
    const QString writing = QStringLiteral(".bangdan-partial-database-20261216-075959.db.Lk34Mn");
    const QStringList kept{writing, QStringLiteral(".notes"),
                           QStringLiteral("database-20261201-120000.db")};
    for (const QString &name : kept)
        writeFile(folder.filePath(name), "keep");
    const int held = ::open(QFile::encodeName(folder.filePath(writing)).constData(), O_RDONLY);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);
    const auto release = qScopeGuard([held] { ::close(held); });

    const DailyBackupResult first = runDailyBackup(db.path(), morning);
    QCOMPARE(first.status, DailyBackupResult::Status::Made);
    QCOMPARE(filesIn(folder.path()),
             (QStringList{kept[0], kept[1], kept[2], QFileInfo(first.path).fileName()}));

    // The same day again: made already, and what was cut off meanwhile still goes.
    writeFile(folder.filePath(leftOver[0]), "cut off");
    QCOMPARE(runDailyBackup(db.path(), morning.addSecs(3600)).status,
             DailyBackupResult::Status::AlreadyToday);
    QVERIFY(!folder.exists(leftOver[0]));

    // A copy into a folder of the operator's choosing clears what an earlier one left there.
    const QString elsewhere = QDir(db.dir()).filePath(QStringLiteral("usb"));
    QVERIFY(QDir().mkpath(elsewhere));
    writeFile(elsewhere + u'/' + leftOver[0], "cut off");
    backupDatabase(db.path(), elsewhere + QStringLiteral("/copy.db"));
    QCOMPARE(filesIn(elsewhere), QStringList{QStringLiteral("copy.db")});
}

void TestBackup::dailyRetentionWithTheClockBehind_data() {
    QTest::addColumn<int>("past");   // daily automatic copies before today
    QTest::addColumn<int>("ahead");  // and after it, by the computer's clock
    QTest::addColumn<int>("removed");
    QTest::newRow("a day ahead of the clock") << 40 << 1 << 11;
    QTest::newRow("thirty ahead of the clock") << 5 << 30 << 0;
    QTest::newRow("all behind the clock") << 40 << 0 << 11;
}

// A clock set back (a new battery, a wrong date typed) must never cost the copies of the days
// it forgot, nor the copy just made.
void TestBackup::dailyRetentionWithTheClockBehind() {
    QFETCH(int, past);
    QFETCH(int, ahead);
    QFETCH(int, removed);
    TestDatabase db;
    addSavedTickets(db);
    const QDir folder(QDir(db.dir()).filePath(QStringLiteral("backup")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const auto nameOf = [](int days) {
        return QStringLiteral("database-auto-%1-070000.db")
            .arg(morning.date().addDays(days).toString(QStringLiteral("yyyyMMdd")));
    };
    QStringList aheadNames;
    for (int day = 1; day <= past; ++day)
        writeFile(folder.filePath(nameOf(-day)), "older copy");
    for (int day = 1; day <= ahead; ++day) {
        aheadNames << nameOf(day);
        writeFile(folder.filePath(nameOf(day)), "copy of a later date");
    }

    const DailyBackupResult result = runDailyBackup(db.path(), morning);
    QCOMPARE(result.status, DailyBackupResult::Status::Made);
    QCOMPARE(checkBackup(result.path).ticketCount, savedCount);
    QCOMPARE(result.removed, removed);
    for (const QString &name : aheadNames)
        QVERIFY2(folder.exists(name), qPrintable(name));
    // The newest of the earlier copies stay, up to the number kept with today's.
    for (int day = 1; day <= past; ++day)
        QCOMPARE(folder.exists(nameOf(-day)), day < automaticBackupsKept);
    if (ahead == 0) {
        QCOMPARE(result.warning, QString());
    } else {
        QVERIFY2(result.warning.contains(QStringLiteral("%1 份自动备份的时间晚于本机").arg(ahead)),
                 qPrintable(result.warning));
        QVERIFY2(result.warning.contains(nameOf(ahead)), qPrintable(result.warning));
    }
}

void TestBackup::restoreOverADamagedDatabase_data() {
    QTest::addColumn<QByteArray>("damage");
    QTest::newRow("not a database") << QByteArray("overwritten by another program\n").repeated(500);
    QTest::newRow("zeroed") << QByteArray(8192, '\0');
}

void TestBackup::restoreOverADamagedDatabase() {
    QFETCH(QByteArray, damage);
    TestDatabase db;
    addSavedTickets(db);
    const QString copy = backupDatabase(db.path(), defaultBackupPath(db.path(), morning)).path;
    db.connection().close();
    writeFile(db.path(), damage);

    // The damaged file is what a restore is for; its bytes are kept as they were.
    const RestoreResult result = restoreDatabase(copy, db.path(), morning);
    QFile previous(result.previousCopy);
    QVERIFY(previous.open(QIODevice::ReadOnly));
    QCOMPARE(previous.readAll(), damage);
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2}));
    QCOMPARE(checkBackup(db.path()).ticketCount, savedCount);
}

void TestBackup::restoreWhileTheProgramIsConnectedChangesNothing() {
    TestDatabase db;
    addSavedTickets(db);
    const QString copy = backupDatabase(db.path(), defaultBackupPath(db.path(), morning)).path;
    db.transaction().commitRetaining();
    db.addTicket(pending);
    // A statement of the program's transaction is in the middle of a read, and so holds the
    // file shared.
    Statement reading(db.connection(), QStringLiteral("SELECT 票号 FROM bangdan"));
    QVERIFY(reading.step());
    const BackupError error = failureOf([&] { restoreDatabase(copy, db.path(), morning); });
    QVERIFY2(error.text().contains(QStringLiteral("数据库被其他程序占用")),
             qPrintable(error.text()));
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2, pending}));
    // Nor does the failed restore leave a copy of the unchanged file behind.
    QCOMPARE(QDir(QDir(db.dir()).filePath(QStringLiteral("backup")))
                 .entryList({QStringLiteral("database-before-restore-*")}, QDir::Files),
             QStringList());
}

void TestBackup::commandLineBackupAndCheck() {
    TestDatabase db;
    addSavedTickets(db);
    const QString out = QDir(db.dir()).filePath(QStringLiteral("nightly/copy.db"));
    const ToolRun backup = tool({QStringLiteral("backup"), db.dir(), out});
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.errors));
    QCOMPARE(backup.out.trimmed(), out);

    const ToolRun good = tool({QStringLiteral("check"), out});
    QVERIFY2(good.exitCode == 0, qPrintable(good.errors));
    QVERIFY2(good.out.contains(QStringLiteral("%1 张磅单").arg(savedCount)) &&
                 good.out.contains(QStringLiteral("2026-12-15 09:30:15")),
             qPrintable(good.out));

    const QString text = damagedFile(db, QStringLiteral("text"));
    const ToolRun bad = tool({QStringLiteral("check"), text});
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.errors.contains(QStringLiteral("不是 SQLite 数据库文件")), qPrintable(bad.errors));

    const ToolRun missing =
        tool({QStringLiteral("backup"), QDir(db.dir()).filePath(QStringLiteral("none")), out});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.errors.contains(QStringLiteral("找不到数据库文件")),
             qPrintable(missing.errors));

    const ToolRun usage = tool({QStringLiteral("check")});
    QCOMPARE(usage.exitCode, 2);
    QVERIFY(usage.errors.contains(QStringLiteral("bangdan-db backup DIR OUT")));
}

void TestBackup::commandLineCreateTakesThePasswordFromInput_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("password");  // the operator's, when the file is made
    QTest::newRow("no password") << QStringList() << QByteArray() << 0 << QString();
    QTest::newRow("from the input") << QStringList{QStringLiteral("--password")}
                                    << QByteArray("秘密 1\n") << 0 << QStringLiteral("秘密 1");
    QTest::newRow("empty input") << QStringList{QStringLiteral("--password")} << QByteArray("\n")
                                 << 1 << QString();
    // Every user of the machine could read it among the processes.
    QTest::newRow("on the command line")
        << QStringList{QStringLiteral("--password"), QStringLiteral("秘密")} << QByteArray() << 2
        << QString();
}

void TestBackup::commandLineCreateTakesThePasswordFromInput() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, password);
    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("site"));
    const ToolRun made = tool(QStringList{QStringLiteral("create"), site} + options, input);
    QCOMPARE(made.exitCode, exitCode);
    const QString file = QDir(site).filePath(QStringLiteral("database.db"));
    QCOMPARE(QFile::exists(file), exitCode == 0);
    if (exitCode != 0) {
        QVERIFY(!made.errors.isEmpty());
        return;
    }
    Connection connection;
    connection.setDatabaseName(file);
    connection.open();
    Statement stored(connection, QStringLiteral("select kouling from yonghu"));
    QVERIFY(stored.step());
    const QString kept = stored.value(0, FieldKind::Text).asText();
    QVERIFY(password::matches(kept, password));
    QVERIFY(!password::matches(kept, password + QStringLiteral("x")));
    // A new site opens no product page and shows no support line until it sets them.
    QVERIFY(sitesettings::present(connection));
    QCOMPARE(sitesettings::read(connection), sitesettings::Settings{});
}

void TestBackup::copiesCarryTheirOwnHead_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("备份数据") << QStringLiteral("operator");
    QTest::newRow("daily copy") << QStringLiteral("daily");
    QTest::newRow("bangdan-db backup") << QStringLiteral("command line");
}

// Each copy has its own head beside it, read from the copy: a row the program's transaction
// holds uncommitted is in neither.
void TestBackup::copiesCarryTheirOwnHead() {
    QFETCH(QString, way);
    TestDatabase db;
    addSavedTickets(db);
    addRecordRows(db, 1, 3);
    db.inside(
        QStringLiteral("INSERT INTO jilu (序号, 种类, 前哈希, 哈希) VALUES (4, '修改', ?, ?)"),
        {rowHashOf(3), rowHashOf(4)});
    QCOMPARE(chainhead::read(db.connection()).sequence, 4);

    QString copy;
    if (way == QLatin1String("operator")) {
        const BackupResult result =
            backupDatabase(db.transaction(), defaultBackupPath(db.path(), morning));
        QCOMPARE(result.head, (ChainHead{3, rowHashOf(3)}));
        copy = result.path;
    } else if (way == QLatin1String("daily")) {
        const DailyBackupResult result = runDailyBackup(db.path(), morning);
        QCOMPARE(result.status, DailyBackupResult::Status::Made);
        copy = result.path;
    } else {
        copy = QDir(db.dir()).filePath(QStringLiteral("nightly/copy.db"));
        const ToolRun run = tool({QStringLiteral("backup"), db.dir(), copy});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    }
    QCOMPARE(fileText(headFilePath(copy)), headLine(3));
    QCOMPARE(filesIn(QFileInfo(copy).path()),
             (QStringList{QFileInfo(copy).fileName(), QFileInfo(copy).fileName() + ".head"}));
    const BackupCheck check = checkBackup(copy);
    QCOMPARE(check.head, (ChainHead{3, rowHashOf(3)}));
    QCOMPARE(check.companionHead, std::optional<ChainHead>(check.head));
    QVERIFY(!check.companionDiffers());
}

void TestBackup::copyWithoutRecordHasNoHead() {
    TestDatabase db;
    addSavedTickets(db);
    const QString target = defaultBackupPath(db.path(), morning);
    QVERIFY(QDir().mkpath(QFileInfo(target).path()));
    // Left from an earlier copy of that name, of a register that had a record.
    writeFile(headFilePath(target), headLine(7).toUtf8());

    const BackupResult result = backupDatabase(db.transaction(), target);
    QVERIFY(result.head.isEmpty());
    QCOMPARE(filesIn(QFileInfo(target).path()), QStringList{QFileInfo(target).fileName()});
    const BackupCheck check = checkBackup(target);
    QVERIFY(check.head.isEmpty());
    QCOMPARE(check.companionHead, std::nullopt);
    QCOMPARE(runDailyBackup(db.path(), morning).status, DailyBackupResult::Status::Made);
    QCOMPARE(QDir(QFileInfo(target).path()).entryList({QStringLiteral("*.head")}, QDir::Files),
             QStringList());
}

void TestBackup::retentionRemovesTheHeadWithItsCopy() {
    TestDatabase db;
    addSavedTickets(db);
    addRecordRows(db, 1, 2);
    const QDir folder(QDir(db.dir()).filePath(QStringLiteral("backup")));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const auto automatic = [](int day) {
        return QStringLiteral("database-auto-202611%1-070000.db").arg(day, 2, 10, QChar(u'0'));
    };
    for (int day = 1; day <= 30; ++day) {
        writeFile(folder.filePath(automatic(day)), "old copy");
        writeFile(headFilePath(folder.filePath(automatic(day))), headLine(1).toUtf8());
    }
    // A companion whose copy someone deleted, the operator's own copy's, and one that a kill
    // left half written beside a copy being made.
    const QString orphan = automatic(0) + QStringLiteral(".head");
    const QString operators = QStringLiteral("database-20261201-120000.db");
    const QString cutOff =
        partialPrefix + QStringLiteral("database-auto-20261215-080000.db.head.Ab12Cd");
    writeFile(folder.filePath(orphan), headLine(1).toUtf8());
    writeFile(folder.filePath(operators), "keep");
    writeFile(headFilePath(folder.filePath(operators)), headLine(1).toUtf8());
    writeFile(folder.filePath(cutOff), "1:");

    const DailyBackupResult result = runDailyBackup(db.path(), morning);
    QCOMPARE(result.status, DailyBackupResult::Status::Made);
    QCOMPARE(result.removed, 1);
    QStringList expected;
    for (int day = 2; day <= 30; ++day)
        expected << automatic(day) << automatic(day) + QStringLiteral(".head");
    expected << QFileInfo(result.path).fileName()
             << QFileInfo(result.path).fileName() + QStringLiteral(".head") << operators
             << operators + QStringLiteral(".head");
    expected.sort();
    QCOMPARE(filesIn(folder.path()), expected);
    QCOMPARE(fileText(headFilePath(result.path)), headLine(2));
}

void TestBackup::checkReadsTheHeadOfTheBackup_data() {
    QTest::addColumn<QByteArray>("companion");  // "-" for none
    QTest::addColumn<bool>("differs");
    QTest::newRow("as written") << QByteArray() << false;
    QTest::newRow("none") << QByteArray("-") << false;
    QTest::newRow("another head") << headLine(1).toUtf8() << true;
    QTest::newRow("not a head") << QByteArray("5:xyz\n") << true;
    QTest::newRow("not a file") << QByteArray("folder") << true;
}

void TestBackup::checkReadsTheHeadOfTheBackup() {
    QFETCH(QByteArray, companion);
    QFETCH(bool, differs);
    TestDatabase db;
    addSavedTickets(db);
    addRecordRows(db, 1, 5);
    const QString copy = backupDatabase(db.path(), defaultBackupPath(db.path(), morning)).path;
    if (companion == "-") {
        QVERIFY(QFile::remove(headFilePath(copy)));
    } else if (companion == "folder") {
        QVERIFY(QFile::remove(headFilePath(copy)));
        QVERIFY(QDir().mkpath(headFilePath(copy)));
    } else if (!companion.isEmpty()) {
        writeFile(headFilePath(copy), companion);
    }

    const BackupCheck check = checkBackup(copy);
    // Always the file's own head, whatever stands beside it.
    QCOMPARE(check.head, (ChainHead{5, rowHashOf(5)}));
    QCOMPARE(check.companionHead.has_value(), companion != "-");
    QCOMPARE(check.companionDiffers(), differs);
    if (QTest::currentDataTag() == QLatin1String("another head"))
        QCOMPARE(*check.companionHead, (ChainHead{1, rowHashOf(1)}));
}

void TestBackup::restoreHandsOverTheHeadItBroughtBack() {
    TestDatabase db;
    addSavedTickets(db);
    addRecordRows(db, 1, 2);
    const QString copy = backupDatabase(db.path(), defaultBackupPath(db.path(), morning)).path;
    addRecordRows(db, 3, 2);

    // A restore that fails leaves no copy of the unchanged file behind, nor its head.
    {
        Statement reading(db.connection(), QStringLiteral("SELECT 票号 FROM bangdan"));
        QVERIFY(reading.step());
        failureOf([&] { restoreDatabase(copy, db.path(), morning); });
    }
    QCOMPARE(QDir(QDir(db.dir()).filePath(QStringLiteral("backup")))
                 .entryList({QStringLiteral("database-before-restore-*")}, QDir::Files),
             QStringList());

    db.connection().close();
    const RestoreResult result = restoreDatabase(copy, db.path(), morning.addSecs(60));
    QCOMPARE(result.restored.head, (ChainHead{2, rowHashOf(2)}));
    // The file as it was before keeps the head it had.
    QCOMPARE(fileText(headFilePath(result.previousCopy)), headLine(4));
    db.connection().open();
    QCOMPARE(chainhead::read(db.connection()), (ChainHead{2, rowHashOf(2)}));
}

QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
