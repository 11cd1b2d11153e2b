#include <signal.h>

#include <QtTest>

#include "chainwalk.h"
#include "common/softwareid.h"
#include "common/weight.h"
#include "core/backup/backup.h"
#include "core/clock.h"
#include "core/record/chain.h"
#include "core/record/chainhead.h"
#include "core/record/ticketproof.h"
#include "core/record/verifier.h"
#include "core/register/registerrestore.h"
#include "core/register/ticketregister.h"
#include "core/register/vehiclelist.h"
#include "core/register/vehicles.h"
#include "core/scale/scalesettings.h"
#include "core/startup.h"
#include "data/query.h"
#include "pgserver.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "toolrun.h"

namespace {

const QDateTime workTime(QDate(2025, 12, 13), QTime(9, 30, 15, 250));
const QString complete = QStringLiteral("20251213070000001");    // 毛重 30, 皮重 10
const QString unfinished = QStringLiteral("20251213070000002");  // 皮重 14 only

void type(TicketRegister &tickets, const QString &field, const QString &text) {
    Query &list = tickets.tickets();
    list.edit();
    list.setText(list.requireField(field), text);
}

// A child of its own: a station saving on the register (chainlane).
class ChainLane {
public:
    explicit ChainLane(const QStringList &arguments) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(CHAIN_LANE), arguments);
    }
    ~ChainLane() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    bool said(const QString &line) {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_.split(u'\n').contains(line);
    }
    void go() { process_.write("go\n"); }
    void killHard() {
        ::kill(pid_t(process_.processId()), SIGKILL);
        process_.waitForFinished();
    }
    bool finished() const { return process_.state() == QProcess::NotRunning; }
    int exitCode() const { return process_.exitCode(); }

private:
    QProcess process_;
    QString output_;
};

}  // namespace

// The chained record as the program writes it: every change in the change's own transaction,
// each row linked to the one before, each ticket's last row committing to what is stored.
class TestChain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void textsAreTheJsonQtWrites_data();
    void textsAreTheJsonQtWrites();
    void programsOwnWork_data();
    void programsOwnWork();
    void reprintsAreCounted();
    void headIsPrinted_data() { addEngineRows(); }
    void headIsPrinted();
    void startRowsOnAnExistingFile();
    void failedAppendKeepsTheChangePending();
    void killDuringASaveOfManyEdits();
    void twoStationsSavingAtOnce();

private:
    ScriptedDialogs dialogs;
    Clock clock;
};

namespace {

// The checker of the record finds nothing in the program's own work.
void requireVerified(const QString &database) {
    const verifier::Report report = verifier::verify(database);
    QVERIFY2(report.clean(), qPrintable(verifier::reportText(report)));
}

}  // namespace

void TestChain::init() {
    dialogs = ScriptedDialogs();
    clock.setFixed(workTime);
}

// The record's texts are built directly for speed: they must be the very bytes QJsonDocument
// writes, whatever a ticket's text holds.
void TestChain::textsAreTheJsonQtWrites_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QStringLiteral("豫A12345");
    QTest::newRow("empty") << QString(u""_qs);
    QTest::newRow("null") << QString();
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c");
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x01d\x7f");
    QTest::newRow("outside the BMP") << QStringLiteral("𠀀煤");
    QTest::newRow("lone surrogate") << QString(QChar(0xd800));
    QTest::newRow("slash and unicode") << QStringLiteral("1/2 \u2028 \u00e9");
}

void TestChain::textsAreTheJsonQtWrites() {
    QFETCH(QString, text);
    const Value value = text.isNull() ? Value() : Value(text);
    // As the value holds it (a cell keeps UTF-8: a lone surrogate is not kept as it was).
    const auto json = [&value](const QString &) {
        const QString held = recordformat::canonicalValue(value);
        return held.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(held);
    };
    const QString compact = QString::fromUtf8(
        QJsonDocument(QJsonArray{QJsonArray{QStringLiteral("备注"), json(text)},
                                 QJsonArray{QStringLiteral("毛重"), QStringLiteral("12.34")}})
            .toJson(QJsonDocument::Compact));
    QCOMPARE(recordformat::stateText({{QStringLiteral("备注"), value},
                                      {QStringLiteral("毛重"), Value::decimal(12.34)}}),
             compact);
    const QString change =
        QString::fromUtf8(QJsonDocument(QJsonArray{QJsonArray{QStringLiteral("备注"), json(text),
                                                              QJsonValue(QJsonValue::Null)}})
                              .toJson(QJsonDocument::Compact));
    QCOMPARE(recordformat::changeText({{QStringLiteral("备注"), value, Value()}}), change);
    // A date-time reads as QDateTime writes it.
    const QDateTime time(QDate(2025, 12, 13), QTime(23, 59, 59, 7));
    QCOMPARE(recordformat::canonicalValue(Value::dateTime(time)),
             time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

// clang-format off
void TestChain::programsOwnWork_data() {
    QTest::addColumn<QString>("work");
    QTest::addColumn<QStringList>("kinds");   // the rows it appends
    QTest::addColumn<QString>("content");     // the last row's, when given
    QTest::addColumn<QString>("origin");      // the last row's 来源

    for (const char *e : testEngines) {
        QTest::addRow("%s: add", e) << "add" << QStringList{"增加"} << "" << "";
        QTest::addRow("%s: copy", e) << "copy" << QStringList{"增加"} << "" << "";
        QTest::addRow("%s: remark", e) << "remark" << QStringList{"修改"}
                                       << R"([["备注",null,"改过"]])" << "";
        QTest::addRow("%s: two tickets in one save", e) << "two tickets" << QStringList{"修改", "修改"}
                                                        << "" << "";
        QTest::addRow("%s: typed gross", e) << "typed gross" << QStringList{"修改"} << ""
                                            << "毛重=手工";
        QTest::addRow("%s: time", e) << "time" << QStringList{"修改"}
                                     << R"([["毛重日期",null,"2025-12-13 10:00:00.000"]])" << "";
        QTest::addRow("%s: same value typed again", e) << "same" << QStringList{} << "" << "";
        QTest::addRow("%s: two-pass, gross from the scale", e) << "two-pass" << QStringList{"修改"}
                                                               << "" << "毛重=秤";
        QTest::addRow("%s: delete", e) << "delete" << QStringList{"删除"} << "" << "";
        QTest::addRow("%s: stored tare", e) << "stored tare" << QStringList{"预置皮重"}
                                            << R"([["车号","豫A1","豫A1"],["皮重",null,"15.2"],)"
                                               R"(["皮重日期",null,"2025-12-13 09:30:15.250"]])" << "";
        QTest::addRow("%s: vehicle list tare", e) << "vehicle list" << QStringList{"预置皮重"}
                                                  << "" << "";
        QTest::addRow("%s: setting", e) << "setting" << QStringList{"设置"} << "" << "";
        QTest::addRow("%s: print", e) << "print" << QStringList{"打印"} << "第 1 次" << "";
        QTest::addRow("%s: pdf", e) << "pdf" << QStringList{"导出PDF"} << "第 1 次" << "";
    }
    QTest::addRow("sqlite: restore") << "restore" << QStringList{"恢复"} << "" << "";
}
// clang-format on

void TestChain::programsOwnWork() {
    QFETCH(QString, work);
    QFETCH(QStringList, kinds);
    QFETCH(QString, content);
    QFETCH(QString, origin);
    OPEN_ROW_DATABASE(db);
    db->addTicket(complete, {{QStringLiteral("车号"), QStringLiteral("豫A1")},
                             {QStringLiteral("客户"), QStringLiteral("甲")},
                             {QStringLiteral("毛重"), 30},
                             {QStringLiteral("皮重"), 10},
                             {QStringLiteral("净重"), 20},
                             {QStringLiteral("大写"), QStringLiteral("贰拾")}});
    db->addTicket(unfinished,
                  {{QStringLiteral("车号"), QStringLiteral("豫B2")}, {QStringLiteral("皮重"), 14}});
    // What an existing register gets at its first start with the record.
    QCOMPARE(chain::start(db->connection(), {QString(), QString(), workTime}), 2);
    db->transaction().commitRetaining();
    const std::size_t before = walkChain(db->connection()).rows.size();
    QCOMPARE(before, std::size_t(2));

    TicketRegister tickets(db->database(), dialogs, clock);
    tickets.setOperatorName(QStringLiteral("张三"));
    tickets.views().openTicket(complete);
    QString backupHead;
    QString backupPath;
    std::size_t from = before;
    if (work == u"add") {
        tickets.addTicket();
    } else if (work == u"copy") {
        tickets.copyTicket();
    } else if (work == u"remark") {
        type(tickets, QStringLiteral("备注"), QStringLiteral("改过"));
        QVERIFY(tickets.save());
    } else if (work == u"two tickets") {
        tickets.views().openToday();
        Query &list = tickets.tickets();
        QCOMPARE(list.rowCount(), 2);
        for (int row = 0; row < 2; ++row) {
            list.moveTo(row);
            type(tickets, QStringLiteral("备注"),
                 row == 0 ? QStringLiteral("第一张") : QStringLiteral("第二张"));
        }
        QVERIFY(tickets.save());
    } else if (work == u"typed gross") {
        type(tickets, QStringLiteral("毛重"), QStringLiteral("40"));
        QVERIFY(tickets.save());
    } else if (work == u"time") {
        type(tickets, QStringLiteral("毛重日期"), QStringLiteral("2025-12-13 10:00:00"));
        QVERIFY(tickets.save());
    } else if (work == u"same") {
        type(tickets, QStringLiteral("客户"), QStringLiteral("乙"));
        type(tickets, QStringLiteral("客户"), QStringLiteral("甲"));
        tickets.save();
    } else if (work == u"two-pass") {
        tickets.views().openTicket(unfinished);
        tickets.tickets().edit();
        tickets.weightRules().enterScaleWeight(QStringLiteral("毛重"), Weight::fromDigits(30, 0));
        QVERIFY(tickets.save());
    } else if (work == u"delete") {
        dialogs.buttons.push_back(Answer::Yes);
        tickets.deleteTicket();
    } else if (work == u"stored tare") {
        vehicles::storeTare(db->connection(), QStringLiteral("豫A1"), Value::decimal(15.2),
                            workTime,
                            chain::authorOf(db->database(), clock, QStringLiteral("张三")));
        db->transaction().commitRetaining();
    } else if (work == u"vehicle list") {
        VehicleList list(db->database(), dialogs, clock);
        list.setOperatorName(QStringLiteral("张三"));
        QVERIFY(list.open());
        list.add();
        Query &rows = list.rows();
        rows.setValue(QStringLiteral("车号"), Value(QStringLiteral("豫C3")));
        rows.setValue(QStringLiteral("皮重"), Value::decimal(14.5));
        rows.setValue(QStringLiteral("皮重日期"), Value::dateTime(workTime));
        rows.setValue(QStringLiteral("有效天数"), Value::integer(0));
        QVERIFY(list.save());
    } else if (work == u"setting") {
        Query row(db->transaction());
        selectScaleSettings(row, db->database());
        row.open();
        QVERIFY(!row.isEmpty());
        row.edit();
        row.setValue(QStringLiteral("端口"), Value(QStringLiteral("COM9")));
        // A setting that decides no weight is no record's business.
        row.setValue(QStringLiteral("波特率"), Value::integer(4800));
        saveScaleSettings(row, chain::authorOf(db->database(), clock, QStringLiteral("张三")));
    } else if (work == u"print" || work == u"pdf") {
        const TicketProof proof = ticketproof::forPrint(db->database(), complete);
        QCOMPARE(proof.printNumber, 1);
        QCOMPARE(proof.headSequence, qint64(before));
        QCOMPARE(proof.stateHash, walkChain(db->connection()).lastStates.value(complete));
        recordformat::TicketCode code;
        QVERIFY(recordformat::readTicketCodeText(proof.code, &code));
        QCOMPARE(code.ticket, complete);
        QCOMPARE(code.gross, QStringLiteral("30"));
        QCOMPARE(code.net, QStringLiteral("20"));
        QCOMPARE(code.stateHash, proof.stateHash);
        QCOMPARE(proof.shortCode, recordformat::shortCode(proof.stateHash));
        ticketproof::recordPrint(db->database(), proof, work == u"pdf", QStringLiteral("张三"));
    } else if (work == u"restore") {
        backupPath = QDir(db->dir()).filePath(QStringLiteral("chosen.db"));
        backupDatabase(db->path(), backupPath);
        backupHead = chainhead::read(db->connection()).text();
        type(tickets, QStringLiteral("备注"), QStringLiteral("备份以后"));
        QVERIFY(tickets.save());
        const std::optional<BackupCheck> check = checkForRestore(backupPath, {});
        QVERIFY(check);
        restoreRegister(tickets, backupPath, *check);
    }
    // Only the question before a deletion.
    QCOMPARE(dialogs.count(QStringLiteral("message")), work == u"delete" ? 1 : 0);
    QVERIFY(!db->transaction().hasUncommittedChanges());

    const ChainWalk walk = walkChain(db->connection());
    QVERIFY2(walk.broken.isEmpty(), qPrintable(walk.broken));
    QCOMPARE(walk.mismatches(), QStringList());
    requireVerified(db->name());
    QCOMPARE(walk.kinds(from), kinds);
    if (kinds.isEmpty())
        return;
    const recordformat::Row &last = walk.rows.back();
    QCOMPARE(last.version, softwareid::version());
    QCOMPARE(last.station, db->database().station());
    // A print is stamped when it went through, by the computer's clock.
    if (work != u"print" && work != u"pdf")
        QCOMPARE(last.time, workTime);
    if (work != u"restore")
        QCOMPARE(last.operatorName, QStringLiteral("张三"));
    if (!content.isEmpty())
        QCOMPARE(last.content, content);
    QCOMPARE(last.origin, origin);
    if (work == u"restore") {
        QCOMPARE(walk.rows.size(), before + 1);
        const auto restored = recordformat::readChangeText(last.content);
        QCOMPARE(restored.at(0).second.second, backupPath);
        QCOMPARE(restored.at(1).second.second, backupHead);
    }
    if (work == u"delete")
        QVERIFY(last.stateHash.isEmpty());
    if (work == u"typed gross") {
        const auto changes = recordformat::readChangeText(last.content);
        QCOMPARE(changes.front().first, QStringLiteral("毛重"));
        QCOMPARE(changes.front().second, qMakePair(QStringLiteral("30"), QStringLiteral("40")));
    }
}

void TestChain::reprintsAreCounted() {
    TestDatabase db;
    db.addTicket(complete, {{QStringLiteral("毛重"), 30}});
    chain::start(db.connection(), {QString(), QString(), workTime});
    db.transaction().commitRetaining();
    for (int print = 1; print <= 3; ++print) {
        const TicketProof proof = ticketproof::forPrint(db.database(), complete);
        QCOMPARE(proof.printNumber, print);
        QCOMPARE(ticketproof::reprintLabel(proof),
                 print == 1 ? QString() : QStringLiteral("补打 第 %1 次").arg(print - 1));
        ticketproof::recordPrint(db.database(), proof, print == 2, QStringLiteral("张三"));
    }
    // A ticket without a record carries no proof.
    db.addTicket(unfinished, {{QStringLiteral("皮重"), 14}});
    const TicketProof none = ticketproof::forPrint(db.database(), QStringLiteral("nothing"));
    QVERIFY(none.code.isEmpty());
    QVERIFY(none.shortCode.isEmpty());
    QCOMPARE(walkChain(db.connection()).kinds(),
             (QStringList{QStringLiteral("起点"), QStringLiteral("打印"), QStringLiteral("导出PDF"),
                          QStringLiteral("打印")}));
}

// "bangdan-db head" prints the newest row's sequence number and hash, on a file and a server.
void TestChain::headIsPrinted() {
    OPEN_ROW_DATABASE(db);
    ToolRun run = runTool(QStringLiteral(BANGDAN_DB_TOOL), {QStringLiteral("head"), db->name()});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    db->addTicket(complete, {{QStringLiteral("毛重"), 30}});
    db->addTicket(unfinished, {{QStringLiteral("皮重"), 14}});
    chain::start(db->connection(), {QString(), QString(), workTime});
    db->transaction().commitRetaining();
    run = runTool(QStringLiteral(BANGDAN_DB_TOOL), {QStringLiteral("head"), db->name()});
    QCOMPARE(run.exitCode, 0);
    const ChainWalk walk = walkChain(db->connection());
    QCOMPARE(run.out, QStringLiteral("2:") + walk.rows.back().hash + u'\n');
    QCOMPARE(run.out.trimmed(), chainhead::read(db->connection()).text());
}

// A file from before the record, opened by this version: one start row a ticket, in 票号
// order, each committing to the ticket as stored, and the first change follows them.
void TestChain::startRowsOnAnExistingFile() {
    TestDatabase db;
    for (int i = 9; i >= 1; --i)
        db.addTicket(QStringLiteral("2025121307000000%1").arg(i),
                     {{QStringLiteral("车号"), QStringLiteral("豫A%1").arg(i)},
                      {QStringLiteral("毛重"), 30 + i},
                      {QStringLiteral("毛重日期"), QStringLiteral("2025-12-13 07:00:0%1").arg(i)}});
    db.outside(QStringLiteral("DROP TABLE jilu"));
    db.connection().close();
    connectDatabase(db.database(), db.path());

    ChainWalk walk = walkChain(db.connection());
    QVERIFY2(walk.broken.isEmpty(), qPrintable(walk.broken));
    QCOMPARE(walk.rows.size(), std::size_t(9));
    for (std::size_t i = 0; i < walk.rows.size(); ++i) {
        QCOMPARE(walk.rows[i].kind, QStringLiteral("起点"));
        QCOMPARE(walk.rows[i].ticket, QStringLiteral("2025121307000000%1").arg(i + 1));
    }
    QCOMPARE(walk.mismatches(), QStringList());
    // A start commits to every value of the ticket.
    QVERIFY(walk.rows[0].content.contains(QStringLiteral(R"(["毛重",null,"31"])")));
    // Opened again: nothing more.
    db.connection().close();
    connectDatabase(db.database(), db.path());
    QCOMPARE(walkChain(db.connection()).rows.size(), std::size_t(9));

    TicketRegister tickets(db.database(), dialogs, clock);
    tickets.views().openToday();
    type(tickets, QStringLiteral("备注"), QStringLiteral("启用以后"));
    QVERIFY(tickets.save());
    walk = walkChain(db.connection());
    QVERIFY2(walk.broken.isEmpty(), qPrintable(walk.broken));
    QCOMPARE(walk.kinds(9), QStringList{QStringLiteral("修改")});
    QCOMPARE(walk.mismatches(), QStringList());
}

// The record refuses the row (a trigger here, a full disk elsewhere): the ticket's change fails
// with it and stays pending; once the record takes rows again, one save writes both once.
void TestChain::failedAppendKeepsTheChangePending() {
    TestDatabase db;
    db.addTicket(complete, {{QStringLiteral("毛重"), 30}});
    chain::start(db.connection(), {QString(), QString(), workTime});
    db.transaction().commitRetaining();
    db.outside(
        QStringLiteral("CREATE TRIGGER jilu_refused BEFORE INSERT ON jilu BEGIN SELECT "
                       "RAISE(ABORT, '记录已满'); END"));
    TicketRegister tickets(db.database(), dialogs, clock);
    tickets.views().openToday();
    type(tickets, QStringLiteral("备注"), QStringLiteral("改过"));
    QVERIFY(!tickets.save());
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(tickets.tickets().hasPendingChanges());
    QCOMPARE(db.outside(QStringLiteral("SELECT 备注 FROM bangdan")), QVariantList{QVariant()});
    QCOMPARE(walkChain(db.connection()).rows.size(), std::size_t(1));

    db.outside(QStringLiteral("DROP TRIGGER jilu_refused"));
    QVERIFY(tickets.save());
    QVERIFY(!tickets.tickets().hasPendingChanges());
    const ChainWalk walk = walkChain(db.connection());
    QVERIFY2(walk.broken.isEmpty(), qPrintable(walk.broken));
    QCOMPARE(walk.kinds(), (QStringList{QStringLiteral("起点"), QStringLiteral("修改")}));
    QCOMPARE(walk.mismatches(), QStringList());
}

// Killed while it saves many edits over and over: after the restart every row links, and
// each ticket's last recorded state is the stored one, whichever save the kill met.
void TestChain::killDuringASaveOfManyEdits() {
    TestDatabase db;
    for (int i = 0; i < 400; ++i)
        db.addTicket(QStringLiteral("20251213070%1").arg(i, 6, 10, QLatin1Char('0')),
                     {{QStringLiteral("毛重"), 30}});
    chain::start(db.connection(), {QString(), QString(), workTime});
    db.transaction().commitRetaining();
    db.connection().close();

    ChainLane lane({db.path(), QString(), QStringLiteral("edits")});
    QTRY_VERIFY_WITH_TIMEOUT(lane.said(QStringLiteral("saving 3")) || lane.finished(), 120000);
    QVERIFY(!lane.finished());
    lane.killHard();

    connectDatabase(db.database(), db.path());
    const ChainWalk walk = walkChain(db.connection());
    QVERIFY2(walk.broken.isEmpty(), qPrintable(walk.broken));
    QVERIFY(walk.rows.size() >= std::size_t(400 + 2 * 400));
    QCOMPARE(walk.mismatches(), QStringList());
    requireVerified(db.path());
}

// Two stations on the server, each saving its own tickets at the same moment: one chain, each
// row after the one before, and every station's last head in its own folder.
void TestChain::twoStationsSavingAtOnce() {
    PG_REQUIRE_SERVER();
    TestDatabase db(TestDatabase::OnServer{});
    TEST_DATABASE_REQUIRE(db);
    QTemporaryDir east, west;
    constexpr int saves = 25;
    ChainLane a({db.name(), QStringLiteral("东磅"), QStringLiteral("adds"), QString::number(saves),
                 east.path()});
    ChainLane b({db.name(), QStringLiteral("西磅"), QStringLiteral("adds"), QString::number(saves),
                 west.path()});
    QTRY_VERIFY_WITH_TIMEOUT(a.said(QStringLiteral("ready")) && b.said(QStringLiteral("ready")),
                             60000);
    a.go();
    b.go();
    QTRY_VERIFY_WITH_TIMEOUT(a.finished() && b.finished(), 240000);
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    const ChainWalk walk = walkChain(db.connection());
    QVERIFY2(walk.broken.isEmpty(), qPrintable(walk.broken));
    // Each save: a ticket added, then its remark changed.
    QCOMPARE(walk.rows.size(), std::size_t(4 * saves));
    QCOMPARE(walk.mismatches(), QStringList());
    requireVerified(db.name());
    QSet<QString> stations;
    for (const recordformat::Row &row : walk.rows)
        stations.insert(row.station);
    QCOMPARE(stations, (QSet<QString>{QStringLiteral("东磅"), QStringLiteral("西磅")}));
    // Each station's head file names the newest row it wrote.
    for (const auto &[folder, station] : {std::pair{east.path(), QStringLiteral("东磅")},
                                          std::pair{west.path(), QStringLiteral("西磅")}}) {
        QFile file(QDir(folder).filePath(QStringLiteral("record-head.txt")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        qint64 sequence = 0;
        QString hash;
        QVERIFY(recordformat::readHeadText(QString::fromLatin1(file.readAll()), &sequence, &hash));
        qint64 newest = 0;
        for (const recordformat::Row &row : walk.rows)
            if (row.station == station)
                newest = row.sequence;
        QCOMPARE(sequence, newest);
        QCOMPARE(hash, walk.rows[std::size_t(sequence - 1)].hash);
    }
    // The stations' role may append to the record but never change or remove a row of it.
}

QTEST_GUILESS_MAIN(TestChain)
#include "tst_chain.moc"
