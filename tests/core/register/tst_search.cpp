#include <QtTest>

#include "core/clock.h"
#include "core/register/searchhelpers.h"
#include "core/register/ticketregister.h"
#include "core/startup.h"
#include "data/pgsqltext.h"
#include "data/statement.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {

// Plates and customers that tell a LIKE from anything looser or stricter: ASCII letters in
// either case (folded), other letters (not folded), the wildcard characters and quotes as
// data, and CJK text.
const QStringList plates{
    QStringLiteral("苏A12345"), QStringLiteral("苏a12345"), QStringLiteral("苏Ａ12345"),
    QStringLiteral("豫B%100"),  QStringLiteral("豫B_100"),  QStringLiteral("豫B1100"),
    QStringLiteral("京O'NEIL"), QStringLiteral("京\"X\"1"), QStringLiteral("Éa-1"),
    QStringLiteral("éA-1"),     QStringLiteral("沪C00001"), QStringLiteral("沪C00002"),
    QStringLiteral("沪C00003"), QStringLiteral("沪C00004"), QStringLiteral("沪C00005"),
    QStringLiteral("沪C00006"), QStringLiteral("沪C00007"), QStringLiteral("沪C00008"),
    QStringLiteral("沪C00009"), QStringLiteral("  "),
};

QStringList rowsOf(Connection &connection, const QString &sql, const QString &pattern) {
    Statement statement(connection, sql);
    statement.bind(1, Value(pattern));
    QStringList numbers;
    while (statement.step())
        numbers << statement.value(0, FieldKind::Text).asText();
    return numbers;
}

}  // namespace

// Searches by plate and customer find exactly the tickets a "%text%" LIKE over the whole table
// finds, without reading every ticket when the file has the search helpers.
class TestSearch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void sameRowsAsTheScan_data() { searchTexts(); }
    void sameRowsAsTheScan();
    // On a server the search is the engine's own match, found through its trigram indexes.
    void serverIndexFindsTheRowsOfTheScan_data() { searchTexts(); }
    void serverIndexFindsTheRowsOfTheScan();
    void selectiveSearchReadsNoWholeTable();
    void searchFindingManyTicketsReadsTheTableOnce();
    void helpersFollowNewAndChangedTickets();
    void olderFileGetsTheHelpersAtStart();
    void fileHeldByAnotherProgramStillSearches();

private:
    static void searchTexts();
    static void fill(TestDatabase &database);
    // The tickets the register's search for `text` in `column` shows, in their order.
    QStringList registerSearch(TestDatabase &database, const QString &column, const QString &text);
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TestDatabase> server;  // one for every case: they only read
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestSearch::fill(TestDatabase &database) {
    // Stored out of number order, so that the order of storing shows.
    for (int i = 0; i < plates.size(); ++i)
        database.addTicket(QStringLiteral("202512%1080000000").arg(20 - i, 2, 10, QLatin1Char('0')),
                           {{QStringLiteral("车号"), plates[i]},
                            {QStringLiteral("客户"), plates[(i + 3) % plates.size()] + u'公'}});
    database.addTicket(QStringLiteral("20251101080000000"));  // neither plate nor customer
}

void TestSearch::initTestCase() {
    server = std::make_unique<TestDatabase>(TestDatabase::OnServer{});
    if (server->isValid())
        fill(*server);
}

void TestSearch::init() {
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    clock.setFixed(QDateTime(QDate(2025, 12, 13), QTime(8, 0)));
    fill(*db);
}

void TestSearch::cleanupTestCase() {
    server.reset();
}

void TestSearch::searchTexts() {
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    for (const char *column : {"车号", "客户"}) {
        for (const char *text : {"a", "A1", "Ａ", "é", "%", "_", "%1", "B_1", "'", "\"", "O'N",
                                 "苏", "C0000", "C00007", "", " ", "  ", "没有"}) {
            QTest::addRow("%s %s", column, text)
                << QString::fromUtf8(column) << QString::fromUtf8(text);
        }
    }
}

QStringList TestSearch::registerSearch(TestDatabase &database, const QString &column,
                                       const QString &text) {
    TicketRegister tickets(database.database(), dialogs, clock);
    dialogs.inputs.push_back(text);
    tickets.views().search(column, QStringLiteral("查询："), QString());
    QStringList shown;
    for (int row = 0; row < tickets.tickets().rowCount(); ++row)
        shown << tickets.tickets().valueAt(row, 0).asText();
    return shown;
}

void TestSearch::serverIndexFindsTheRowsOfTheScan() {
    QFETCH(QString, column);
    QFETCH(QString, text);
    TEST_DATABASE_REQUIRE(*server);
    const QString pattern = u'%' + text + u'%';
    const QString sql =
        QStringLiteral("select 票号 from bangdan where %1 like ?1 order by 票号").arg(column);
    Connection &connection = server->connection();
    const auto planned = [&](const QString &settings) {
        connection.execute(settings);
        const QStringList rows = rowsOf(connection, sql, pattern);
        const QString plan =
            rowsOf(connection, QStringLiteral("explain ") + sql, pattern).join(u'\n');
        connection.execute(QStringLiteral("RESET ALL"));
        return std::pair{rows, plan};
    };
    const auto [indexed, indexPlan] =
        planned(QStringLiteral("SET enable_seqscan = off; SET enable_indexscan = off"));
    const auto [scanned, scanPlan] = planned(QStringLiteral("SET enable_bitmapscan = off"));
    const QString index = QStringLiteral("bangdan_%1_trgm").arg(column);
    // Only a pattern that holds a trigram is searched through the index: from any other the
    // index would hand over every row, and the table is read instead.
    const bool asciiWordsOnly =
        rowsOf(connection,
               QStringLiteral("select case when datctype in ('C', 'POSIX') then 'C' end from "
                              "pg_database where datname = current_database() and ?1 = ?1"),
               pattern)
            .value(0) == QStringLiteral("C");
    const bool indexable = pgPatternForm(pattern, asciiWordsOnly).indexable;
    QVERIFY2(indexPlan.contains(index) == indexable, qPrintable(indexPlan));
    QVERIFY2(!scanPlan.contains(index), qPrintable(scanPlan));
    QCOMPARE(indexed, scanned);
    // The file's LIKE finds the same tickets: one match on either engine.
    QCOMPARE(scanned, rowsOf(db->connection(), sql, pattern));

    // And the register's search on the server shows them, in that order.
    QCOMPARE(registerSearch(*server, column, text), scanned);
}

void TestSearch::sameRowsAsTheScan() {
    QFETCH(QString, column);
    QFETCH(QString, text);
    const QString pattern = u'%' + text + u'%';
    Connection &connection = db->connection();
    const QStringList scanned = rowsOf(
        connection,
        QStringLiteral("select 票号 from bangdan where %1 like ?1 order by rowid").arg(column),
        pattern);
    const QStringList helped =
        rowsOf(connection,
               QStringLiteral("select 票号 from bangdan where %1 order by rowid")
                   .arg(searchhelpers::viaHelpers(column).replace(QStringLiteral(":pattern"),
                                                                  QStringLiteral("?1"))),
               pattern);
    QCOMPARE(helped, scanned);

    // The register's search, whichever way it chooses, shows the same tickets in that order.
    QCOMPARE(registerSearch(*db, column, text), scanned);
}

void TestSearch::selectiveSearchReadsNoWholeTable() {
    for (const QString &column : searchhelpers::columns()) {
        const QString condition =
            searchhelpers::condition(db->connection(), column, QStringLiteral("%C00007%"));
        QCOMPARE(condition, searchhelpers::viaHelpers(column));
        Statement explain(
            db->connection(),
            QStringLiteral("explain query plan select * from bangdan where %1").arg(condition));
        explain.bind(1, Value(QStringLiteral("%C00007%")));
        QStringList steps;
        while (explain.step())
            steps << explain.value(3, FieldKind::Text).asText();
        // The small table of values is read whole; the tickets never are.
        QVERIFY2(!steps.join(u'\n').contains(QRegularExpression(
                     QStringLiteral("SCAN bangdan($|\\s)"), QRegularExpression::MultilineOption)),
                 qPrintable(steps.join(u'\n')));
    }
    // A pattern that most values match reads the table once instead.
    QCOMPARE(
        searchhelpers::condition(db->connection(), QStringLiteral("车号"), QStringLiteral("%%")),
        QStringLiteral("车号 like :pattern"));
}

// A value that few of the values match but that many tickets hold: looking each ticket up
// through the index would be slower than one pass over the table.
void TestSearch::searchFindingManyTicketsReadsTheTableOnce() {
    db->outside(QStringLiteral(
        "insert into bangdan (票号, 客户) with recursive n(i) as (select 1 union all "
        "select i + 1 from n where i < 1100) select printf('20251001%09d', i), "
        "case when i <= 1050 then '大客户' else '客户' || i end from n"));
    const QString pattern = QStringLiteral("%大客%");
    QCOMPARE(searchhelpers::condition(db->connection(), QStringLiteral("客户"), pattern),
             QStringLiteral("客户 like :pattern"));
    TicketRegister tickets(db->database(), dialogs, clock);
    dialogs.inputs.push_back(QStringLiteral("大客"));
    tickets.views().searchByCustomer();
    QCOMPARE(tickets.tickets().rowCount(), 1050);
}

void TestSearch::helpersFollowNewAndChangedTickets() {
    TicketRegister tickets(db->database(), dialogs, clock);
    tickets.views().openToday();
    tickets.addTicket();
    tickets.tickets().edit();
    tickets.tickets().setValue(QStringLiteral("车号"), Value(QStringLiteral("新Q00001")));
    tickets.tickets().setValue(QStringLiteral("客户"), Value(QStringLiteral("新客户")));
    QVERIFY(tickets.save());
    db->outside(
        QStringLiteral("update bangdan set 车号 = '新Q00002' where 票号 = '20251101080000000'"));
    for (const auto &[column, text, count] :
         {std::tuple{QStringLiteral("车号"), QStringLiteral("Q0000"), 2},
          std::tuple{QStringLiteral("客户"), QStringLiteral("新客"), 1}}) {
        QCOMPARE(searchhelpers::condition(db->connection(), column, u'%' + text + u'%'),
                 searchhelpers::viaHelpers(column));
        dialogs.inputs.push_back(text);
        tickets.views().search(column, QStringLiteral("查询："), QString());
        QCOMPARE(tickets.tickets().rowCount(), count);
    }
}

void TestSearch::olderFileGetsTheHelpersAtStart() {
    db->outside(QStringLiteral(
        "drop trigger bangdan_values_chehao_insert; drop table bangdan_values_kehu"));
    db->database().connection().close();
    Database reopened;
    connectDatabase(reopened, db->path());
    for (const QString &column : searchhelpers::columns())
        QVERIFY(searchhelpers::present(reopened.connection(), column));
    QCOMPARE(db->outside(QStringLiteral("select count(*) from bangdan"))[0].toInt(),
             plates.size() + 1);
    QCOMPARE(db->outside(QStringLiteral("select count(*) from bangdan_values_kehu"))[0].toInt(),
             plates.size());
}

void TestSearch::fileHeldByAnotherProgramStillSearches() {
    db->outside(QStringLiteral("drop index bangdan_by_chehao"));
    db->database().connection().close();
    // Another program holds the write lock for as long as the start-up waits.
    Connection other;
    other.setDatabaseName(db->path());
    other.open();
    other.execute(QStringLiteral("BEGIN IMMEDIATE"));
    Database held;
    connectDatabase(held, db->path());
    QVERIFY(!searchhelpers::present(held.connection(), QStringLiteral("车号")));
    other.execute(QStringLiteral("ROLLBACK"));
    TicketRegister tickets(held, dialogs, clock);
    dialogs.inputs.push_back(QStringLiteral("C0000"));
    tickets.views().searchByPlate();
    QCOMPARE(tickets.tickets().rowCount(), 9);
}

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
