#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QtTest>

#include "core/account/password.h"
#include "core/backup/backup.h"
#include "data/connection.h"
#include "data/statement.h"
#include "testdatabase.h"
#include "toolrun.h"

namespace {

// Ticket numbers are 17 digits holding a date and time down to the millisecond: saved2 reads as
// 2026-12-15 09:30:15.123. Being of equal length they sort by time as text, so saved1, saved2,
// pending is also the order in which ticketsOf() returns them.
const QString saved1 = QStringLiteral("20261215080000000");
const QString saved2 = QStringLiteral("20261215093015123");
const QString pending = QStringLiteral("20261216070000000");

// Saved tickets, with enough text that the file takes several pages.
void addSavedTickets(TestDatabase &db) {
    // Ninety characters of three UTF-8 bytes make 270 bytes a ticket. Over 202 tickets that is
    // 54,540 bytes, more than 13 pages of 4096, so the four-page limit of the full disk test is
    // exceeded and there are pages to cut off or overwrite.
    const QString remark(90, QChar(u'备'));
    db.addTicket(
        saved1, {{QStringLiteral("客户"), QStringLiteral("甲")}, {QStringLiteral("备注"), remark}});
    db.addTicket(
        saved2, {{QStringLiteral("客户"), QStringLiteral("乙")}, {QStringLiteral("备注"), remark}});
    // Adds i = 0 to 199, which gives 200 numbers from 20261101080000000 to 20261101080199000. They
    // share the prefix 20261101, by which namedTickets() leaves them out, and they are older than
    // saved1 and saved2, so the newest ticket stays saved2.
    db.outside(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 199) INSERT INTO bangdan (票号, 备注) "
                              "SELECT printf('2026110108%04d000', i), ? FROM n"),
               {remark});
}

// The two tickets added by name plus the 200 generated ones. It has to change together with
// addSavedTickets().
constexpr int savedCount = 202;

// The ticket numbers of a database file, read by a connection of their own.
QStringList ticketsOf(const QString &path, const QString &condition = QStringLiteral("1")) {
    // Read-only, so a missing file is not created by looking at it. If opening or preparing fails,
    // stmt stays null, the loop ends at once and the list is empty, which then differs from the
    // tickets a test expects. The condition is pasted into the SQL as it is and must be a complete
    // expression.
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
    // QVERIFY returns from the function it stands in, so a failure here is recorded but the
    // calling test carries on. It also requires the helper to return void. The bytes reach the
    // disk when the QFile is destroyed at the end of the function.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Files of the folder other than the named ones, hidden ones included.
QStringList filesIn(const QString &folder) {
    // Partial copies have names that begin with a dot, which Unix hides, so without QDir::Hidden
    // the tests for leftovers would pass whatever was there. Sorting by name lets callers compare
    // with a fixed list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Appears in file names as 20261216-080005. Tests add seconds or days to it where they need a
// later moment.
const QDateTime morning(QDate(2026, 12, 16), QTime(8, 0, 5));

ToolRun tool(const QStringList &args, const QByteArray &input = {}) {
    // BANGDAN_DB_TOOL must be defined by the build as a string literal, since QStringLiteral takes
    // nothing else. Input left out means that the tool finds nothing to read.
    return runTool(QStringLiteral(BANGDAN_DB_TOOL), args, input);
}

// The error that the call throws; one with an empty text when it throws none.
template <typename Call>
BackupError failureOf(Call call) {
    // The call's return value is dropped, and exceptions of other types pass through to the test
    // runner.
    try {
        call();
    } catch (const BackupError &error) {
        return error;
    }
    // An empty text contains none of the expected messages, so a call that wrongly succeeds fails
    // the caller's check of the text.
    return BackupError(QString());
}

}  // namespace

class TestBackup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void backupHoldsOnlySavedTickets();
    void backupRefusesAFolderItCannotWrite_data();
    void backupRefusesAFolderItCannotWrite();
    void backupRefusesTheDatabaseItself();
    void fullDiskLeavesNoPartialFile();
    void dailyBackupRunsOnceADayAndKeeps30();
    void dailyBackupFailureIsReportedNotThrown();
    void checkAcceptsAGoodBackup();
    void checkAndRestoreRefuseADamagedFile_data();
    void checkAndRestoreRefuseADamagedFile();
    void restoreReplacesTheTicketsAndKeepsThePrevious();
    void restoreOverADamagedDatabase_data();
    void restoreOverADamagedDatabase();
    void restoreWhileTheProgramIsConnectedChangesNothing();
    void commandLineBackupAndCheck();
    void commandLineCreateTakesThePasswordFromInput_data();
    void commandLineCreateTakesThePasswordFromInput();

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
    // Given the transaction instead of a path, the backup can also report that changes were left
    // out. The copy must hold the committed state, 202 tickets without the pending one.
    const BackupResult result = backupDatabase(db.transaction(), target);
    QCOMPARE(result.path, target);
    QVERIFY(result.uncommittedChanges);
    QCOMPARE(namedTickets(target), (QStringList{saved1, saved2}));
    QCOMPARE(checkBackup(target).ticketCount, savedCount);
    // The finished copy stands alone: no journal and no partially written file beside it.
    QCOMPARE(filesIn(QFileInfo(target).path()), QStringList{QFileInfo(target).fileName()});

    // The program's pending ticket is still there, still uncommitted, and can be saved.
    QVERIFY(db.transaction().hasUncommittedChanges());
    // Asked through the program's own transaction, which still sees the pending ticket: 202 + 1 =
    // 203. The backup must neither commit nor roll back what the operator is working on.
    QCOMPARE(db.inside(QStringLiteral("SELECT count(*) FROM bangdan")).value(0).toInt(),
             savedCount + 1);
    db.transaction().commitRetaining();
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2, pending}));

    // Why the copy reads through a connection of its own: the engine will not copy from a
    // connection in the middle of a write at all.
    db.inside(QStringLiteral("DELETE FROM bangdan WHERE 票号 = ?"), {pending});
    sqlite3 *memory = nullptr;
    sqlite3_open(":memory:", &memory);
    sqlite3_backup *own = sqlite3_backup_init(memory, "main", db.connection().handle(), "main");
    QVERIFY(own);
    // -1 asks for all pages in one step. The uncommitted DELETE just above is what keeps the
    // source connection in a write. The backup object is finished before the memory database is
    // closed, because an unfinished one would keep it from closing.
    const int stepped = sqlite3_backup_step(own, -1);
    sqlite3_backup_finish(own);
    sqlite3_close(memory);
    QCOMPARE(stepped, SQLITE_BUSY);
    QCOMPARE(backupDatabase(db.transaction(), target).uncommittedChanges, true);
    // 203, because the pending ticket was committed before and its deletion is not. The target
    // existed already from the first backup, so this also shows that a second backup replaces it.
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
        // Root ignores the permission bits, so the backup would succeed and the row would fail for
        // no reason in the code. The row that puts a file in the folder's place works for any user
        // and is not skipped.
        if (::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QDir().mkpath(folder));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    }
    const QString target = folder + QStringLiteral("/copy.db");
    const BackupError error = failureOf([&] { backupDatabase(db.path(), target); });
    QVERIFY2(error.text().contains(message), qPrintable(error.text()));
    // The message must name the folder, so that the operator can see which one is meant.
    QVERIFY2(error.text().contains(QDir::toNativeSeparators(folder)), qPrintable(error.text()));
    QVERIFY(!QFileInfo::exists(target));
    // Gives back the right to write, without which files could not be removed from the folder when
    // the test's directory is cleared away.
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
    // SQLite's own result code travels with the error, so a caller can recognise a full disk
    // without reading the translated text.
    QCOMPARE(error.resultCode(), SQLITE_FULL);
    // The folder was created for the copy and stays, but it is empty: neither the target nor the
    // partial file is left.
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
    // The contents are plain text and not databases, so this passes only if retention goes by file
    // names and does not open old copies.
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
    // 32 old copies and the new one make 33, and keeping 30 leaves 3 to remove.
    QCOMPARE(first.removed, 3);
    QCOMPARE(checkBackup(first.path).ticketCount, savedCount);

    // The pattern asks for a dash after the date, which database-auto-2026.db lacks, so that file
    // is not counted. Dates written year first sort by age, and reversed they put the newest
    // first.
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
    // The 30 kept copies and the new one make 31, so a single one goes.
    QCOMPARE(tomorrow.removed, 1);
}

void TestBackup::dailyBackupFailureIsReportedNotThrown() {
    TestDatabase db;
    // The folder for the copies cannot be made: a file stands in its place.
    writeFile(QDir(db.dir()).filePath(QStringLiteral("backup")), "in the way");
    // Called without failureOf(): an exception here would end the test run, and the same failure
    // has to come back as a status with a message ready to show.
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
    // The date is worked out from the newest ticket's number, 20261215093015123, to the
    // millisecond.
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
    // With the program's connection closed the file is free, so the refusal must come from the
    // damaged backup and not from a lock.
    db.connection().close();
    const BackupError refused = failureOf([&] { restoreDatabase(path, db.path(), morning); });
    QVERIFY2(refused.text().contains(message), qPrintable(refused.text()));
    QFile file(db.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    // The folder would hold the copy of the previous database. Its absence shows that the backup
    // is checked before anything is prepared for the restore.
    QVERIFY(!QFileInfo::exists(QDir(db.dir()).filePath(QStringLiteral("backup"))));
}

void TestBackup::restoreReplacesTheTicketsAndKeepsThePrevious() {
    TestDatabase db;
    addSavedTickets(db);
    const QString copy = backupDatabase(db.path(), defaultBackupPath(db.path(), morning)).path;
    // Makes the database differ from the copy in both directions, one ticket more and one less. A
    // restore that merged rows instead of replacing the file would leave the pending ticket
    // behind.
    db.inside(QStringLiteral("INSERT INTO bangdan (票号) VALUES (?)"), {pending});
    db.inside(QStringLiteral("DELETE FROM bangdan WHERE 票号 = ?"), {saved1});
    db.transaction().commitRetaining();
    QCOMPARE(namedTickets(db.path()), (QStringList{saved2, pending}));

    // The program closes its connection for the restore and opens it again after.
    db.connection().close();
    // 60 seconds after morning is 08:01:05, which gives the 080105 in the name of the previous
    // copy and sets it apart from the backup made at 08:00:05.
    const RestoreResult result = restoreDatabase(copy, db.path(), morning.addSecs(60));
    QCOMPARE(result.restored.ticketCount, savedCount);
    QCOMPARE(result.restored.newestTicket, saved2);
    QCOMPARE(result.previousCopy, QDir(db.dir()).filePath(QStringLiteral(
                                      "backup/database-before-restore-20261216-080105.db")));
    QCOMPARE(namedTickets(result.previousCopy), (QStringList{saved2, pending}));

    db.connection().open();
    // A transaction belongs to an open connection, so after reopening a new one is started before
    // inside() runs anything in it.
    db.transaction().start();
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2}));
    QCOMPARE(db.inside(QStringLiteral("SELECT count(*) FROM bangdan")).value(0).toInt(),
             savedCount);
    QCOMPARE(checkBackup(db.path()).ticketCount, savedCount);
    // The file keeps its owner-only mode.
    QCOMPARE(QFile::permissions(db.path()) & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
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
    // Closed before the file is overwritten, so that no connection holds it or its old pages
    // during the restore.
    db.connection().close();
    writeFile(db.path(), damage);

    // The damaged file is what a restore is for; its bytes are kept as they were.
    const RestoreResult result = restoreDatabase(copy, db.path(), morning);
    QFile previous(result.previousCopy);
    QVERIFY(previous.open(QIODevice::ReadOnly));
    // SQLite cannot read either kind of damage, so the previous file has to be kept by copying its
    // bytes and not through the backup used for a working database.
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
    // The program's transaction reads, and so holds the file shared.
    QCOMPARE(db.inside(QStringLiteral("SELECT count(*) FROM bangdan")).value(0).toInt(),
             savedCount + 1);
    const BackupError error = failureOf([&] { restoreDatabase(copy, db.path(), morning); });
    QVERIFY2(error.text().contains(QStringLiteral("数据库被其他程序占用")),
             qPrintable(error.text()));
    QCOMPARE(namedTickets(db.path()), (QStringList{saved1, saved2, pending}));
}

void TestBackup::commandLineBackupAndCheck() {
    TestDatabase db;
    addSavedTickets(db);
    const QString out = QDir(db.dir()).filePath(QStringLiteral("nightly/copy.db"));
    const ToolRun backup = tool({QStringLiteral("backup"), db.dir(), out});
    QVERIFY2(backup.exitCode == 0, qPrintable(backup.errors));
    // The tool prints the path of the copy and nothing else on standard output, so that a script
    // can pick it up. The folder nightly does not exist before; the backup makes it.
    QCOMPARE(backup.out.trimmed(), out);

    const ToolRun good = tool({QStringLiteral("check"), out});
    QVERIFY2(good.exitCode == 0, qPrintable(good.errors));
    // 202 tickets, and the newest one's time shown to the second, without the 123 milliseconds of
    // saved2.
    QVERIFY2(good.out.contains(QStringLiteral("%1 张磅单").arg(savedCount)) &&
                 good.out.contains(QStringLiteral("2026-12-15 09:30:15")),
             qPrintable(good.out));

    const QString text = damagedFile(db, QStringLiteral("text"));
    const ToolRun bad = tool({QStringLiteral("check"), text});
    // The exit codes tell the cases apart: 0 for success, 1 when the work itself fails, 2 when the
    // arguments are wrong and the usage text is printed.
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
    // Asking for a password and then giving an empty line is an error, whereas leaving the option
    // out makes a register with an empty password.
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
    // Ties the file to the exit code in both directions: a refused password or wrong arguments
    // must not leave a database behind.
    QCOMPARE(QFile::exists(file), exitCode == 0);
    if (exitCode != 0) {
        QVERIFY(!made.errors.isEmpty());
        return;
    }
    Connection connection;
    connection.setDatabaseName(file);
    connection.open();
    // Reads the stored value directly instead of logging in, so the check covers what the tool
    // wrote to the file.
    Statement stored(connection, QStringLiteral("select kouling from yonghu"));
    QVERIFY(stored.step());
    const QString kept = stored.value(0, FieldKind::Text).asText();
    // The local variable and the namespace share the name password. Before :: the language looks
    // only for namespaces and types, so the call still reaches the function. In the row without a
    // password the variable is null, and it must match as an empty password does.
    QVERIFY(password::matches(kept, password));
    QVERIFY(!password::matches(kept, password + QStringLiteral("x")));
}

QTEST_MAIN(TestBackup)
#include "tst_backup.moc"
