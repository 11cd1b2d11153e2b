#include <QtTest>

#include "core/clock.h"
#include "core/register/ticketregister.h"
#include "core/stats/totalsreader.h"
#include "data/errors.h"
#include "data/query.h"
#include "data/statement.h"
#include "scripteddialogs.h"
#include "ticketfixture.h"

Q_DECLARE_METATYPE(TotalsGrouping)

namespace {

// A table as "key tickets complete net" lines, net with Value's own text.
QStringList lines(const std::vector<TotalsRow> &rows) {
    QStringList out;
    for (const TotalsRow &r : rows)
        out << QStringLiteral("%1 %2 %3 %4")
                   .arg(r.key)
                   .arg(r.tickets)
                   .arg(r.complete)
                   .arg(r.net().asText());
    return out;
}

const QDate first(2025, 11, 30), last(2025, 12, 2);

}  // namespace

class TestTotals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void groups_data();
    void groups();
    void oneDay();
    void reversedRange();
    void searchesTheKey();
    void leavesPendingChanges();
    void outOfRangeNetIsLeftOut_data();
    void outOfRangeNetIsLeftOut();
};

void TestTotals::groups_data() {
    QTest::addColumn<TotalsGrouping>("grouping");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("customer") << TotalsGrouping::Customer
                              << QStringList{QStringLiteral(" 1 1 0.001"),
                                             QStringLiteral("乙 2 1 9"),
                                             QStringLiteral("甲 3 2 22.625")};
    QTest::newRow("goods") << TotalsGrouping::Goods
                           << QStringList{QStringLiteral("煤 3 2 12.501"),
                                          QStringLiteral("砂 3 2 19.125")};
    QTest::newRow("plate") << TotalsGrouping::Plate
                           << QStringList{QStringLiteral("豫A11111 3 2 12.501"),
                                          QStringLiteral("豫B22222 2 1 9"),
                                          QStringLiteral("豫C33333 1 1 10.125")};
    QTest::newRow("day") << TotalsGrouping::Day
                         << QStringList{QStringLiteral("20251130 3 2 21.5"),
                                        QStringLiteral("20251201 2 1 10.125"),
                                        QStringLiteral("20251202 1 1 0.001")};
}

void TestTotals::groups() {
    QFETCH(TotalsGrouping, grouping);
    QFETCH(QStringList, expected);
    TestDatabase db;
    addFixtureTickets(db);
    const std::vector<TotalsRow> rows = TotalsReader(db.connection()).read(first, last)[grouping];
    QCOMPARE(lines(rows), expected);
    const TotalsRow total = totalOf(rows);
    QCOMPARE(total.tickets, 6);
    QCOMPARE(total.complete, 4);
    QCOMPARE(total.net().asText(), QStringLiteral("31.626"));
}

void TestTotals::oneDay() {
    TestDatabase db;
    addFixtureTickets(db);
    const TotalsReader reader(db.connection());
    const QDate day(2025, 12, 1);
    QCOMPARE(lines(reader.read(day, day).byDay),
             QStringList{QStringLiteral("20251201 2 1 10.125")});
    QCOMPARE(reader.read(QDate(2025, 12, 10), QDate(2025, 12, 31)).byCustomer.size(),
             std::size_t(0));
    QCOMPARE(reader.read(day, day).byDay.front().day(), day);
}

void TestTotals::reversedRange() {
    TestDatabase db;
    try {
        TotalsReader(db.connection()).read(last, first);
        QFAIL("a first day after the last was read");
    } catch (const Error &error) {
        QCOMPARE(error.text(), QStringLiteral("起始日期不能晚于结束日期。"));
    }
}

void TestTotals::searchesTheKey() {
    TestDatabase db;
    Statement plan(db.connection(),
                   QStringLiteral("explain query plan ") + TotalsReader::statementText());
    QString details;
    while (plan.step())
        details += plan.value(3, FieldKind::Text).asText() + u'\n';
    QVERIFY2(details.contains(QStringLiteral("SEARCH bangdan USING INDEX")), qPrintable(details));
    QVERIFY2(!details.contains(QStringLiteral("SCAN bangdan")), qPrintable(details));
}

void TestTotals::leavesPendingChanges() {
    TestDatabase db;
    addFixtureTickets(db);
    Query list(db.transaction());
    list.setSql(
        QStringLiteral("select 票号, 客户, 毛重, 皮重, 净重 from bangdan where 票号 >= "
                       ":lo and 票号 < :hi"));
    list.setParam(QStringLiteral("lo"), Value(QStringLiteral("20251201")));
    list.setParam(QStringLiteral("hi"), Value(QStringLiteral("20251202")));
    list.open();
    list.edit();
    list.setValue(QStringLiteral("客户"), Value(QStringLiteral("丙")));
    list.post();
    QCOMPARE(list.pendingCount(), 1);

    const auto rows = TotalsReader(db.connection()).read(first, last).byCustomer;
    QCOMPARE(lines(rows).size(), 3);
    QVERIFY(!lines(rows).join(u'|').contains(QStringLiteral("丙")));
    QCOMPARE(list.pendingCount(), 1);
    QCOMPARE(list.value(QStringLiteral("客户")).asText(), QStringLiteral("丙"));
    QVERIFY(db.transaction().isActive());
}

// clang-format off
void TestTotals::outOfRangeNetIsLeftOut_data() {
    QTest::addColumn<QVariantList>("nets");  // of complete tickets added on 2025-12-01
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("dayNet");     // 2025-12-01's net in 统计's table
    const QString fixture = QStringLiteral("共 7 张，完成 5 张，净重合计 31.626 吨，1 张净重超出范围，未计入");
    for (const char *e : testEngines) {
        // Beyond a server's numeric(19,4): a file only.
        if (QByteArray(e) == "sqlite") {
            QTest::addRow("%s: 1e15", e) << QVariantList{1e15} << fixture << "10.125";
            QTest::addRow("%s: -1e15", e) << QVariantList{-1e15} << fixture << "10.125";
            QTest::addRow("%s: text", e) << QVariantList{QStringLiteral("abc")} << fixture
                                         << "10.125";
        }
        QTest::addRow("%s: 5e14", e) << QVariantList{5e14} << fixture << "10.125";
        // Each in range, the third would carry the sum beyond 64 bits.
        QTest::addRow("%s: sum beyond 64 bits", e)
            << QVariantList{4e14, 4e14, 4e14}
            << QStringLiteral("共 9 张，完成 7 张，净重合计 800000000000031.626 吨，"
                              "1 张净重超出范围，未计入")
            << "800000000000010.125";
        QTest::addRow("%s: in range", e)
            << QVariantList{100000.0}
            << QStringLiteral("共 7 张，完成 5 张，净重合计 100031.626 吨") << "100010.125";
    }
}
// clang-format on

void TestTotals::outOfRangeNetIsLeftOut() {
    QFETCH(QVariantList, nets);
    QFETCH(QString, summary);
    QFETCH(QString, dayNet);
    OPEN_ROW_DATABASE(db);
    addFixtureTickets(*db);
    for (int i = 0; i < nets.size(); ++i)
        db->addTicket(QStringLiteral("2025120109000000%1").arg(i),
                      {{QStringLiteral("毛重"), 50.0},
                       {QStringLiteral("皮重"), 15.0},
                       {QStringLiteral("净重"), nets[i]}});

    // 统计: its summary and the day's row, which names what it leaves out.
    const TotalsTables tables = TotalsReader(db->connection()).read(first, last);
    QCOMPARE(totalsSummary(tables.total), summary);
    QCOMPARE(totalsSummary(totalOf(tables.byDay)), summary);
    QCOMPARE(totalsSummary(totalOf(tables.byCustomer)), summary);
    const TotalsRow &day = tables.byDay[1];
    QCOMPARE(day.key, QStringLiteral("20251201"));
    QCOMPARE(day.net().asText(), dayNet);
    QCOMPARE(day.outOfRange, tables.total.outOfRange);

    // The status bar over the same days says the same.
    ScriptedDialogs dialogs;
    Clock clock;
    clock.setFixed(QDateTime(last, QTime(12, 0)));
    TicketRegister tickets(db->database(), dialogs, clock);
    tickets.views().openDays(first, last);
    QCOMPARE(totalsSummary(tickets.listTotals()), summary);
}

QTEST_GUILESS_MAIN(TestTotals)
#include "tst_totals.moc"
