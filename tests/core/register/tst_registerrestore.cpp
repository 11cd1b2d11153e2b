#include <QtTest>

#include "core/clock.h"
#include "core/database.h"
#include "core/register/registerrestore.h"
#include "core/register/ticketregister.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {
const QDateTime now(QDate(2025, 12, 13), QTime(9, 0, 0));
const QString first = QStringLiteral("20251213070000001");
const QString second = QStringLiteral("20251213070000002");
const QString third = QStringLiteral("20251213080000003");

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
    shown.openToday();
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

QTEST_MAIN(TestRegisterRestore)
#include "tst_registerrestore.moc"
