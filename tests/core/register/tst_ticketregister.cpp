#include <QtTest>

#include "core/clock.h"
#include "core/register/ticketregister.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {
const QDateTime loadTime(QDate(2025, 12, 13), QTime(8, 0, 0));
const QDateTime typeTime(QDate(2025, 12, 13), QTime(9, 30, 15));
const QString number = QStringLiteral("20251213070000001");

// Types a text into a field of the current ticket, as the grid's editor does.
void type(TicketRegister &tickets, const QString &field, const QString &text) {
    Query &list = tickets.tickets();
    list.edit();
    // The edit is left open, without a post: firstChange() reads the dependent fields from the
    // record being edited and only then saves.
    list.setText(list.requireField(field), text);
}

QString cell(TicketRegister &tickets, const QString &field) {
    const Query &list = tickets.tickets();
    return list.text(list.requireField(field));
}
}  // namespace

// The weight rules of the ticket list, without a window: scripted dialogs answer for the
// operator.
class TestTicketRegister : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void firstChange_data();
    void firstChange();
    void netBeyondRangeKeepsItsCapitals();

private:
    std::unique_ptr<TestDatabase> database;
    ScriptedDialogs dialogs;
    Clock clock;
};

// Every row runs on a file and on a server, as its name says.
void TestTicketRegister::init() {
    dialogs = ScriptedDialogs();
    clock.setFixed(loadTime);
    database = TestDatabase::forRow();
    TEST_DATABASE_REQUIRE(*database);
}

void TestTicketRegister::cleanup() {
    database.reset();
}

// clang-format off
void TestTicketRegister::firstChange_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("weight");    // the field's text afterwards
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("capitals");

    // Stored: 毛重 30, 皮重 50, 净重 20.
    for (const char *e : testEngines) {
        // The net is the difference without its sign: 40 against the stored tare of 50 gives 10,
        // not -10.
        QTest::addRow("%s: 40", e) << "毛重" << "40" << true << "40" << "10" << "壹拾";
        // Typing the stored value again is no change: the fields stay, no time is stamped and no
        // message appears.
        QTest::addRow("%s: equal to stored", e) << "毛重" << "30" << false << "30" << "20" << "贰拾";
        // The upper limit lies between this row and the next: 99999.999 is taken and gives
        // 99999.999 - 50 = 99949.999, while 100000 is refused.
        QTest::addRow("%s: 99999.999", e) << "毛重" << "99999.999" << true << "99999.999" << "99949.999"
                                   << "玖万玖仟玖佰肆拾玖点玖玖玖";
        QTest::addRow("%s: 100000", e) << "毛重" << "100000" << false << "30" << "20" << "贰拾";
        QTest::addRow("%s: eight digits", e) << "毛重" << "12345678" << false << "30" << "20" << "贰拾";
        QTest::addRow("%s: four decimals", e) << "毛重" << "12.3456" << false << "30" << "20" << "贰拾";
        QTest::addRow("%s: 0.001", e) << "毛重" << "0.001" << true << "0.001" << "49.999" << "肆拾玖点玖玖玖";
        // A negative weight can be accepted: |-5 - 50| = 55. The two rows below are refused and
        // leave the stored 30 in place.
        QTest::addRow("%s: -5", e) << "毛重" << "-5" << true << "-5" << "55" << "伍拾伍";
        QTest::addRow("%s: -1234", e) << "毛重" << "-1234" << false << "30" << "20" << "贰拾";
        QTest::addRow("%s: -1.5", e) << "毛重" << "-1.5" << false << "30" << "20" << "贰拾";
        // Clearing a weight is an accepted change: it is stamped with the time, and net and
        // capitals go empty because one of the two weights is gone.
        QTest::addRow("%s: cleared", e) << "毛重" << "" << true << "" << "" << "";
        // The tare follows the same rule from the other side: |30 - 50.5| = 20.5.
        QTest::addRow("%s: tare, 30 and 50 give 20", e) << "皮重" << "50.5" << true << "50.5" << "20.5" << "贰拾点伍";
        QTest::addRow("%s: tare below gross", e) << "皮重" << "10" << true << "10" << "20" << "贰拾";
        QTest::addRow("%s: gross above tare", e) << "毛重" << "62.46" << true << "62.46" << "12.46" << "壹拾贰点肆陆";
        QTest::addRow("%s: tare cleared", e) << "皮重" << "" << true << "" << "" << "";
    }
}
// clang-format on

void TestTicketRegister::firstChange() {
    QFETCH(QString, field);
    QFETCH(QString, entered);
    QFETCH(bool, accepted);
    QFETCH(QString, weight);
    QFETCH(QString, net);
    QFETCH(QString, capitals);
    TestDatabase &db = *database;

    db.addTicket(number, {{QStringLiteral("毛重"), 30},
                          {QStringLiteral("皮重"), 50},
                          {QStringLiteral("净重"), 20},
                          {QStringLiteral("大写"), QStringLiteral("贰拾")}});
    TicketRegister tickets(db.database(), dialogs, clock);
    tickets.views().openToday();
    clock.setFixed(typeTime);
    const QString stamp = field + QStringLiteral("日期");
    type(tickets, field, entered);

    QCOMPARE(cell(tickets, field), weight);
    QCOMPARE(cell(tickets, QStringLiteral("净重")), net);
    QCOMPARE(cell(tickets, QStringLiteral("大写")), capitals);
    QCOMPARE(cell(tickets, stamp), accepted ? QStringLiteral("2025-12-13 09:30:15") : QString());
    const bool refused = !accepted && entered != QLatin1String("30");
    QCOMPARE(dialogs.count(QStringLiteral("message")), refused ? 1 : 0);
    if (refused) {
        QCOMPARE(dialogs.shown[0].text,
                 QStringLiteral("你输入的") + field + QStringLiteral("数据超出范围！"));
        QCOMPARE(dialogs.shown[0].caption, QStringLiteral("错误"));
        QCOMPARE(dialogs.shown[0].style, MessageStyle::Error);
    }
    // What the operator sees is what a save writes.
    QVERIFY(tickets.save());
    QCOMPARE(
        db.outside(QStringLiteral("SELECT coalesce(大写,'') FROM bangdan")).value(0).toString(),
        capitals);
}

// A file only (a server's numeric(19,4) holds no such number): a stored net weight the
// program cannot compute with leaves its capitals as stored, marks the ticket in the status
// bar, and the list opens with the others.
void TestTicketRegister::netBeyondRangeKeepsItsCapitals() {
    database = std::make_unique<TestDatabase>();
    database->addTicket(
        number, {{QStringLiteral("净重"), 1e18}, {QStringLiteral("大写"), QStringLiteral("原样")}});
    database->addTicket(QStringLiteral("20251213070000002"), {{QStringLiteral("净重"), 20}});
    TicketRegister tickets(database->database(), dialogs, clock);
    QStringList status;
    tickets.showStatus = [&status](const QString &text) { status << text; };
    tickets.views().openToday();
    QCOMPARE(dialogs.texts(), QStringList());
    QCOMPARE(tickets.tickets().rowCount(), 2);
    const Query &list = tickets.tickets();
    const int capitals = list.requireField(QStringLiteral("大写"));
    for (int row = 0; row < list.rowCount(); ++row)
        QCOMPARE(list.valueAt(row, capitals).asText(), list.valueAt(row, 0).asText() == number
                                                           ? QStringLiteral("原样")
                                                           : QStringLiteral("贰拾"));
    QVERIFY2(status.join(u'|').contains(number), qPrintable(status.join(u'|')));
}

QTEST_MAIN(TestTicketRegister)
#include "tst_ticketregister.moc"
