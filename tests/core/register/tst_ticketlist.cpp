#include <QtTest>

#include "core/clock.h"
#include "core/register/ticketexport.h"
#include "core/register/ticketregister.h"
#include "core/register/ticketrow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {
const QDateTime now(QDate(2025, 12, 13), QTime(9, 0, 0));
const QStringList numbers{QStringLiteral("20251213070000001"), QStringLiteral("20251213070000002"),
                          QStringLiteral("20251213080000003")};
}  // namespace

// What the register window asks of its ticket list, without a window: a ticket found again
// after the list moved, and the list as "导出Excel" writes it.
class TestTicketList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void rowOfTicket_data();
    void rowOfTicket();
    void closedListHoldsNoTicket();
    void exportKinds_data();
    void exportKinds();
    void exportHoldsUnsavedEdits();

private:
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TicketRegister> tickets;
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestTicketList::init() {
    dialogs = ScriptedDialogs();
    clock.setFixed(now);
    db = std::make_unique<TestDatabase>();
    for (const QString &number : numbers)
        db->addTicket(number, {{QStringLiteral("毛重"), 30}, {QStringLiteral("皮重"), 10}});
    tickets = std::make_unique<TicketRegister>(db->database(), dialogs, clock);
    tickets->views().openToday();
}

void TestTicketList::cleanup() {
    tickets.reset();
    db.reset();
}

// clang-format off
void TestTicketList::rowOfTicket_data() {
    QTest::addColumn<int>("row");        // where the ticket was last seen
    QTest::addColumn<QString>("number"); // "-": no number
    QTest::addColumn<int>("found");

    QTest::newRow("still at its row") << 1 << numbers[1] << 1;
    QTest::newRow("moved down") << 0 << numbers[2] << 2;
    QTest::newRow("moved up") << 2 << numbers[0] << 0;
    QTest::newRow("row beyond the list") << 7 << numbers[1] << 1;
    QTest::newRow("no row") << -1 << numbers[2] << 2;
    QTest::newRow("left the list") << 1 << "20251213090000009" << -1;
    QTest::newRow("no number, row of a numbered ticket") << 1 << "-" << -1;
    QTest::newRow("new unnumbered ticket at its row") << 3 << "-" << 3;
}
// clang-format on

void TestTicketList::rowOfTicket() {
    QFETCH(int, row);
    QFETCH(QString, number);
    QFETCH(int, found);
    Query &list = tickets->tickets();
    QCOMPARE(list.rowCount(), 3);
    // A ticket typed in but not numbered yet, last in the list.
    list.append();
    const Value key = number == QLatin1String("-") ? Value() : Value(number);
    QCOMPARE(::rowOfTicket(list, row, key), found);
}

void TestTicketList::closedListHoldsNoTicket() {
    tickets->tickets().close();
    QCOMPARE(::rowOfTicket(tickets->tickets(), 0, Value(numbers[0])), -1);
}

void TestTicketList::exportKinds_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<ColumnKind>("kind");
    const ColumnKind text = ColumnKind::Text;
    for (const char *field :
         {"票号", "客户", "车号", "品名", "规格", "过磅员", "监磅员", "备注", "大写"})
        QTest::newRow(field) << QString::fromUtf8(field) << text;
    for (const char *field : {"毛重", "皮重", "净重"})
        QTest::newRow(field) << QString::fromUtf8(field) << ColumnKind::Weight;
    for (const char *field : {"毛重日期", "皮重日期"})
        QTest::newRow(field) << QString::fromUtf8(field) << ColumnKind::DateTime;
}

void TestTicketList::exportKinds() {
    QFETCH(QString, field);
    QFETCH(ColumnKind, kind);
    QCOMPARE(ticketColumnKind(field), kind);
    // The list's column of that name is written that way.
    const TicketListExport exported(tickets->tickets());
    const qsizetype column = exported.titles().indexOf(field);
    QVERIFY(column >= 0);
    QCOMPARE(exported.kinds()[std::size_t(column)], kind);
}

void TestTicketList::exportHoldsUnsavedEdits() {
    Query &list = tickets->tickets();
    list.moveTo(1);
    list.edit();
    list.setText(list.requireField(QStringLiteral("备注")), QStringLiteral("未保存"));
    const TicketListExport exported(list);
    QCOMPARE(exported.titles(), TicketViews::ticketColumns().split(u',').replaceInStrings(
                                    QStringLiteral(" "), QString()));
    QCOMPARE(qsizetype(exported.kinds().size()), exported.titles().size());
    QCOMPARE(exported.rowCount(), 3);
    const int remark = int(exported.titles().indexOf(QStringLiteral("备注")));
    QCOMPARE(exported.cell(1, remark).asText(), QStringLiteral("未保存"));
    QCOMPARE(exported.cell(1, 0).asText(), numbers[1]);
}

QTEST_MAIN(TestTicketList)
#include "tst_ticketlist.moc"
