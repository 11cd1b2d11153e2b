#include <sqlite3.h>

#include <QFile>
#include <QtTest>

#include "core/record/recordcheckjob.h"
#include "core/record/recordformat.h"
#include "core/record/verifier.h"
#include "data/statement.h"
#include "recordfixture.h"
#include "testdatabase.h"
#include "toolrun.h"

namespace {

using Kind = verifier::Finding::Kind;
using recordformat::kind::Changed;

const QString first = QStringLiteral("20251213080000001");
const QString second = QStringLiteral("20251213080000002");
const QString third = QStringLiteral("20251213080000003");
const QString added = QStringLiteral("20251213090000001");
const QString gone = QStringLiteral("20251213090000002");

// A register the program has worked on: two tickets stored before the record began, then a
// ticket created, weights changed, a print, a ticket deleted and a setting. Rows 1…9:
//   1 起点 first, 2 起点 second, 3 增加 added, 4 修改 first, 5 打印 first, 6 增加 gone,
//   7 删除 gone, 8 设置, 9 修改 added
void workOn(TestDatabase &db, RecordFixture &record) {
    db.addTicket(first,
                 {{QStringLiteral("车号"), QStringLiteral("冀A12345")},
                  {QStringLiteral("毛重"), 30},
                  {QStringLiteral("毛重日期"), QDateTime(QDate(2025, 12, 13), QTime(8, 1))}});
    db.addTicket(second, {{QStringLiteral("客户"), QStringLiteral("甲")}});
    record.startFromStored();
    record.create(added, {{QStringLiteral("车号"), Value(QStringLiteral("冀B54321"))},
                          {QStringLiteral("毛重"), Value::decimal(25.5)}});
    record.change(first, {{QStringLiteral("皮重"), Value::decimal(10.25)},
                          {QStringLiteral("净重"), Value::decimal(19.75)}});
    record.print(first);
    record.create(gone, {{QStringLiteral("车号"), Value(QStringLiteral("冀C00001"))}});
    record.remove(gone);
    record.other(recordformat::kind::Setting, QStringLiteral("[[\"单位\",\"吨\",\"公斤\"]]"));
    record.change(added, {{QStringLiteral("备注"), Value(QStringLiteral("复磅"))}});
}

// Runs statements on the file with the SQLite C API, as the sqlite3 shell would.
void editFile(const QString &path, const QString &sql) {
    sqlite3 *handle = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &handle), SQLITE_OK);
    char *message = nullptr;
    const int code = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &message);
    const QString text = QString::fromUtf8(message ? message : "");
    sqlite3_free(message);
    sqlite3_close(handle);
    QVERIFY2(code == SQLITE_OK, qPrintable(text));
}

// The record's row `sequence` as a head, as a printed ticket or a copy would have kept it.
ChainHead headAt(const QString &path, qint64 sequence) {
    Connection connection;
    connection.setDatabaseName(path);
    connection.open();
    Statement row(connection, QStringLiteral("SELECT 哈希 FROM jilu WHERE 序号 = ?"));
    row.bind(1, Value::integer(sequence));
    ChainHead head;
    if (row.step())
        head = {sequence, row.value(0, FieldKind::Text).asText()};
    return head;
}

QString describe(const verifier::Report &report) {
    return verifier::reportText(report);
}

bool hasFinding(const verifier::Report &report, Kind kind, qint64 sequence, const QString &ticket,
                const QString &says) {
    for (const verifier::Finding &finding : report.findings)
        if (finding.kind == kind && (sequence == 0 || finding.sequence == sequence) &&
            finding.ticket == ticket && finding.text.contains(says) &&
            (ticket.isEmpty() || finding.text.contains(ticket)))
            return true;
    return false;
}

}  // namespace

// The check of a register against its chained record finds every change made outside the
// program, and nothing in the program's own work.
class TestVerifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void programsWorkIsClean_data();
    void programsWorkIsClean();
    void registerWithoutRecord();
    void stopped();
    void outsideChanges_data();
    void outsideChanges();
    void earlierHead_data();
    void earlierHead();
    void incremental_data();
    void incremental();
    void ticketCode_data();
    void ticketCode();
    void tool_data();
    void tool();
};

void TestVerifier::programsWorkIsClean_data() {
    addEngineRows();
}

void TestVerifier::programsWorkIsClean() {
    OPEN_ROW_DATABASE(db);
    RecordFixture record(db->name(), db->onServer() ? QStringLiteral("入口磅") : QString());
    workOn(*db, record);
    const verifier::Report report = verifier::verify(db->name());
    QVERIFY2(report.clean(), qPrintable(describe(report)));
    QCOMPARE(report.rows, 9);
    QCOMPARE(report.tickets, 4);
    QCOMPARE(report.head, record.head());
    QVERIFY(describe(report).startsWith(QStringLiteral("记录完好：9 行记录、4 张磅单")));

    // An outside change is found on the server as on a file.
    db->outside(QStringLiteral("UPDATE bangdan SET 毛重 = 31 WHERE 票号 = ?"), {first});
    const verifier::Report changed = verifier::verify(db->name());
    QVERIFY2(hasFinding(changed, Kind::TicketDiffers, 0, first,
                        QStringLiteral("毛重 现为 31，记录为 30")),
             qPrintable(describe(changed)));
    QCOMPARE(changed.findings.size(), std::size_t(1));
}

void TestVerifier::registerWithoutRecord() {
    TestDatabase db;
    // A new register, without a ticket yet, has nothing to prove.
    QVERIFY2(verifier::verify(db.path()).clean(),
             qPrintable(describe(verifier::verify(db.path()))));
    db.addTicket(first);
    const verifier::Report report = verifier::verify(db.path());
    QVERIFY(!report.clean());
    QCOMPARE(report.findings.size(), std::size_t(1));
    QCOMPARE(report.findings[0].kind, Kind::NoRecord);
    QVERIFY(describe(report).contains(QStringLiteral("没有记录")));
}

void TestVerifier::stopped() {
    TestDatabase db;
    RecordFixture record(db.path());
    workOn(db, record);
    qint64 told = -1;
    verifier::Options options;
    options.progress = [&](qint64 done, qint64 total) {
        told = total;
        Q_UNUSED(done);
        return false;
    };
    const verifier::Report report = verifier::verify(db.path(), options);
    QVERIFY(report.cancelled);
    QVERIFY(!report.clean());
    QCOMPARE(told, 18);  // the chain's rows, then as many for the tickets
    QCOMPARE(describe(report), QStringLiteral("校验已取消"));
}

// clang-format off
void TestVerifier::outsideChanges_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("sequence");
    QTest::addColumn<QString>("ticket");
    QTest::addColumn<QString>("says");

    QTest::newRow("record row changed")
        << "UPDATE jilu SET 内容 = replace(内容, '10.25', '11.25') WHERE 序号 = 4"
        << int(Kind::RowChanged) << qint64(4) << first << "记录第 4 行被改动";
    QTest::newRow("record row removed")
        << "DELETE FROM jilu WHERE 序号 = 5"
        << int(Kind::RowsRemoved) << qint64(5) << "" << "记录第 5 行缺失";
    QTest::newRow("record rows removed")
        << "DELETE FROM jilu WHERE 序号 IN (6, 7)"
        << int(Kind::RowsRemoved) << qint64(6) << "" << "记录第 6 至 7 行缺失";
    QTest::newRow("record row inserted")
        << "INSERT INTO jilu (序号, 时间, 种类, 内容, 前哈希, 哈希) "
           "SELECT 10, 时间, '设置', '[]', '" + QString(64, u'1') + "', 哈希 FROM jilu WHERE 序号 = 9"
        << int(Kind::RowsOutOfOrder) << qint64(10) << "" << "记录第 10 行与上一行接不上";
    QTest::newRow("record rows reordered")
        << "UPDATE jilu SET 序号 = -1 WHERE 序号 = 5; UPDATE jilu SET 序号 = 5 WHERE 序号 = 6; "
           "UPDATE jilu SET 序号 = 6 WHERE 序号 = -1"
        << int(Kind::RowsOutOfOrder) << qint64(5) << gone << "记录第 5 行与上一行接不上";
    QTest::newRow("ticket weight changed")
        << "UPDATE bangdan SET 皮重 = 9.25, 净重 = 20.75 WHERE 票号 = '" + first + "'"
        << int(Kind::TicketDiffers) << qint64(0) << first
        << "皮重 现为 9.25，记录为 10.25；净重 现为 20.75，记录为 19.75";
    QTest::newRow("ticket text changed")
        << "UPDATE bangdan SET 车号 = '冀A99999' WHERE 票号 = '" + first + "'"
        << int(Kind::TicketDiffers) << qint64(0) << first << "车号 现为 冀A99999，记录为 冀A12345";
    QTest::newRow("ticket value emptied")
        << "UPDATE bangdan SET 备注 = NULL WHERE 票号 = '" + added + "'"
        << int(Kind::TicketDiffers) << qint64(0) << added << "备注 现为 （空），记录为 复磅";
    QTest::newRow("recorded ticket missing")
        << "DELETE FROM bangdan WHERE 票号 = '" + second + "'"
        << int(Kind::TicketMissing) << qint64(0) << second << "数据库中却没有";
    QTest::newRow("ticket not in the record")
        << "INSERT INTO bangdan (票号, 毛重) VALUES ('20251213100000001', 5)"
        << int(Kind::TicketUnrecorded) << qint64(0) << "20251213100000001" << "不在记录中";
    QTest::newRow("deleted ticket put back")
        << "INSERT INTO bangdan (票号, 车号) VALUES ('" + gone + "', '冀C00001')"
        << int(Kind::TicketUnrecorded) << qint64(0) << gone << "在记录中已删除";
    QTest::newRow("row rewritten with its own hash")
        << "UPDATE jilu SET 状态哈希 = '" + QString(64, u'2') + "' WHERE 序号 = 9"
        << int(Kind::RowChanged) << qint64(9) << added << "记录第 9 行被改动";
}
// clang-format on

void TestVerifier::outsideChanges() {
    QFETCH(QString, sql);
    QFETCH(int, kind);
    QFETCH(qint64, sequence);
    QFETCH(QString, ticket);
    QFETCH(QString, says);
    TestDatabase db;
    RecordFixture record(db.path());
    workOn(db, record);
    QVERIFY(verifier::verify(db.path()).clean());

    editFile(db.path(), sql);
    const verifier::Report report = verifier::verify(db.path());
    QVERIFY2(!report.clean(), qPrintable(describe(report)));
    QVERIFY2(hasFinding(report, Kind(kind), sequence, ticket, says), qPrintable(describe(report)));
    QVERIFY(describe(report).startsWith(QStringLiteral("发现")));
}

// clang-format off
void TestVerifier::earlierHead_data() {
    QTest::addColumn<QString>("after");  // what happens after the head was taken at row 4
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<QString>("says");
    QTest::newRow("the program went on") << "program" << false << "";
    QTest::newRow("history rewritten consistently") << "rewrite" << true << "的哈希已不同";
    QTest::newRow("newest rows cut off") << "cut" << true << "已不存在";
}
// clang-format on

void TestVerifier::earlierHead() {
    QFETCH(QString, after);
    QFETCH(bool, rewritten);
    QFETCH(QString, says);
    TestDatabase db;
    RecordFixture record(db.path());
    db.addTicket(first, {{QStringLiteral("毛重"), 30}});
    record.startFromStored();
    record.create(second, {{QStringLiteral("毛重"), Value::decimal(20)}});
    record.change(first, {{QStringLiteral("毛重"), Value::decimal(31)}});
    record.change(first, {{QStringLiteral("皮重"), Value::decimal(11)}});
    const ChainHead printed = record.head();
    QCOMPARE(printed.sequence, 4);

    if (after == QLatin1String("program")) {
        record.change(second, {{QStringLiteral("皮重"), Value::decimal(5)}});
    } else if (after == QLatin1String("rewrite")) {
        // Rows 3 and 4 replaced by a history that is whole in itself: only the head sees it.
        editFile(db.path(), QStringLiteral("DELETE FROM jilu WHERE 序号 >= 3; UPDATE bangdan SET "
                                           "毛重 = 30, 皮重 = NULL WHERE 票号 = '%1'")
                                .arg(first));
        record.change(first, {{QStringLiteral("毛重"), Value::decimal(35)}});
        record.change(first, {{QStringLiteral("皮重"), Value::decimal(11)}});
    } else {
        editFile(db.path(), QStringLiteral("DELETE FROM jilu WHERE 序号 >= 3; UPDATE bangdan SET "
                                           "毛重 = 30, 皮重 = NULL WHERE 票号 = '%1'")
                                .arg(first));
    }
    QVERIFY2(verifier::verify(db.path()).clean(), "the record alone is whole");
    verifier::Options options;
    options.earlierHead = printed;
    const verifier::Report report = verifier::verify(db.path(), options);
    QCOMPARE(!report.clean(), rewritten);
    if (rewritten)
        QVERIFY2(
            hasFinding(
                report, Kind::HistoryRewritten, 4, QString(),
                QStringLiteral("记录到 %1 为止的历史被改写：第 4 行").arg(printed.text()) + says),
            qPrintable(describe(report)));
    // The check at login holds the register to the head a station wrote last, the same way.
    RecordCheckJob job(db.path(), ChainHead(), printed);
    QSignalSpy finished(&job, &RecordCheckJob::finished);
    job.start();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(!job.report().clean(), rewritten);
}

// clang-format off
void TestVerifier::incremental_data() {
    QTest::addColumn<QString>("sql");  // an outside change after the verified head at row 4
    QTest::addColumn<int>("kind");     // -1: nothing found
    QTest::addColumn<qint64>("rows");  // rows walked
    QTest::newRow("nothing") << "" << -1 << qint64(5);
    QTest::newRow("a new row changed")
        << "UPDATE jilu SET 操作员 = '李四' WHERE 序号 = 7" << int(Kind::RowChanged) << qint64(5);
    QTest::newRow("a ticket a new row touches")
        << "UPDATE bangdan SET 备注 = '外' WHERE 票号 = '" + added + "'"
        << int(Kind::TicketDiffers) << qint64(5);
    QTest::newRow("a ticket no new row touches")
        << "UPDATE bangdan SET 客户 = '乙' WHERE 票号 = '" + second + "'"
        << int(Kind::TicketDiffers) << qint64(5);
    QTest::newRow("the verified head's row changed: all is checked")
        << "UPDATE jilu SET 哈希 = '" + QString(64, u'3') + "' WHERE 序号 = 4"
        << int(Kind::HistoryRewritten) << qint64(9);
}
// clang-format on

void TestVerifier::incremental() {
    QFETCH(QString, sql);
    QFETCH(int, kind);
    QFETCH(qint64, rows);
    TestDatabase db;
    RecordFixture record(db.path());
    workOn(db, record);
    verifier::Options options;
    options.verifiedHead = headAt(db.path(), 4);
    if (!sql.isEmpty())
        editFile(db.path(), sql);
    const verifier::Report report = verifier::verify(db.path(), options);
    QCOMPARE(report.rows, rows);
    QCOMPARE(report.incremental, kind != int(Kind::HistoryRewritten));
    if (kind < 0) {
        QVERIFY2(report.clean(), qPrintable(describe(report)));
        QCOMPARE(report.tickets, 4);  // every ticket: first, second, added and gone
    } else {
        QVERIFY2(
            hasFinding(report, Kind(kind), 0,
                       report.findings.empty() ? QString() : report.findings[0].ticket, QString()),
            qPrintable(describe(report)));
    }
}

// clang-format off
void TestVerifier::ticketCode_data() {
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("differences");
    QTest::newRow("as printed") << "" << QStringList{};
    QTest::newRow("weight changed outside")
        << "UPDATE bangdan SET 皮重 = 9.25 WHERE 票号 = '" + first + "'"
        << QStringList{"皮重：票面为 10.25，数据库中为 9.25",
                       "磅单 " + first + " 在数据库中的内容与记录不符（在本程序之外修改）"};
    QTest::newRow("changed by the program since")
        << "program"
        << QStringList{"磅单 " + first + " 打印以后又修改过（记录中的状态已不同）"};
    QTest::newRow("deleted")
        << "DELETE FROM bangdan WHERE 票号 = '" + first + "'"
        << QStringList{"磅单 " + first + " 已不在数据库中"};
    QTest::newRow("a forged state hash")
        << "forged"
        << QStringList{"票面的防伪码不是这张磅单记录过的任何状态"};
}
// clang-format on

void TestVerifier::ticketCode() {
    QFETCH(QString, after);
    QFETCH(QStringList, differences);
    TestDatabase db;
    RecordFixture record(db.path());
    workOn(db, record);
    recordformat::TicketCode code = record.codeOf(first);
    if (after == QLatin1String("program"))
        record.change(first, {{QStringLiteral("备注"), Value(QStringLiteral("补"))}});
    else if (after == QLatin1String("forged"))
        code.stateHash = QString(64, u'a');
    else if (!after.isEmpty())
        editFile(db.path(), after);
    // As a scanner types it, with its line end.
    const verifier::TicketCheck check =
        verifier::verifyTicket(db.path(), recordformat::ticketCodeText(code) + u'\n');
    QCOMPARE(check.differences, differences);
    QCOMPARE(check.matches, differences.isEmpty());
}

// clang-format off
void TestVerifier::tool_data() {
    QTest::addColumn<QStringList>("args");  // after the file; "HEAD" stands for row 4's head
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("clean") << QStringList{"verify"} << "" << 0 << "记录完好";
    QTest::newRow("an edit named")
        << QStringList{"verify"} << "UPDATE bangdan SET 毛重 = 40 WHERE 票号 = '" + first + "'"
        << 1 << "磅单 " + first + " 与记录不符（在本程序之外修改）：毛重 现为 40，记录为 30";
    QTest::newRow("head holds") << QStringList{"verify", "--head", "HEAD"} << "" << 0 << "记录完好";
    QTest::newRow("head rewritten")
        << QStringList{"verify", "--head", "HEAD"}
        << "UPDATE jilu SET 哈希 = '" + QString(64, u'4') + "' WHERE 序号 = 4" << 1 << "历史被改写";
    QTest::newRow("head unreadable") << QStringList{"verify", "--head", "4:xyz"} << "" << 2 << "usage";
    QTest::newRow("ticket as printed") << QStringList{"verify-ticket", "CODE"} << "" << 0 << "相符";
    QTest::newRow("ticket changed")
        << QStringList{"verify-ticket", "CODE"}
        << "UPDATE bangdan SET 净重 = 1 WHERE 票号 = '" + first + "'" << 1 << "净重：票面为 19.75";
    QTest::newRow("no such file") << QStringList{"verify"} << "missing" << 1 << "不存在";
    QTest::newRow("not a ticket's code")
        << QStringList{"verify-ticket", "hello"} << "" << 1 << "这不是磅单的二维码";
}
// clang-format on

void TestVerifier::tool() {
    QFETCH(QStringList, args);
    QFETCH(QString, edit);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    TestDatabase db;
    RecordFixture record(db.path());
    workOn(db, record);
    const QString code = recordformat::ticketCodeText(record.codeOf(first));
    const QString head = headAt(db.path(), 4).text();
    if (!edit.isEmpty() && edit != QLatin1String("missing"))
        editFile(db.path(), edit);
    args.insert(
        1, edit == QLatin1String("missing") ? db.dir() + QStringLiteral("/none.db") : db.path());
    args.replaceInStrings(QStringLiteral("HEAD"), head);
    args.replaceInStrings(QStringLiteral("CODE"), code);
    const ToolRun run = runTool(QStringLiteral(BANGDAN_DB_TOOL), args);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2((run.out + run.errors).contains(says), qPrintable(run.out + run.errors));
}

QTEST_MAIN(TestVerifier)
#include "tst_verifier.moc"
