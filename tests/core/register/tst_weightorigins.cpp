#include <QtTest>

#include "core/clock.h"
#include "core/register/ticketregister.h"
#include "core/register/weighlog.h"
#include "core/register/weightorigins.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {

const QDateTime now(QDate(2025, 12, 13), QTime(9, 0, 0));

// The numbers of `count` tickets of the day, in order.
QStringList ticketNumbers(int count) {
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("20251213%1").arg(i, 9, 10, QLatin1Char('0'));
    return numbers;
}

// A record as "column new source", new value "-" for an emptied weight.
void writeRecords(Connection &connection, const QString &ticket, const QStringList &records) {
    for (const QString &record : records) {
        const QStringList parts = record.split(u' ');
        weighlog::Entry entry;
        entry.ticket = ticket;
        entry.column = parts[0];
        entry.newValue = parts[1] == QLatin1String("-") ? QString() : parts[1];
        entry.source = parts[2];
        entry.operatorName = QStringLiteral("张三");
        entry.time = now;
        weighlog::write(connection, entry);
    }
}

}  // namespace

// The saved weights' origins, read from the weighing log: the last record of each weight
// stands, for one ticket and for a list of any length, and a long list is read as it is shown.
class TestWeightOrigins : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lastRecordStands_data();
    void lastRecordStands();
    void longListIsReadAsShown();
};

// clang-format off
void TestWeightOrigins::lastRecordStands_data() {
    QTest::addColumn<QStringList>("records");
    QTest::addColumn<int>("gross");  // WeightOrigin
    QTest::addColumn<int>("tare");
    const int none = int(WeightOrigin::None), scale = int(WeightOrigin::Scale),
              typed = int(WeightOrigin::Typed), stored = int(WeightOrigin::StoredTare);
    for (const char *engine : testEngines) {
        const auto row = [engine](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(
                QLatin1String(engine), QString::fromUtf8(name))));
        };
        row("no records") << QStringList{} << none << none;
        row("scale gross, typed tare") << QStringList{"毛重 40.5 秤", "皮重 15 手工"} << scale << typed;
        row("typed over the scale") << QStringList{"毛重 40.5 秤", "毛重 41 手工"} << typed << none;
        row("stored tare") << QStringList{"皮重 15.2 预置"} << none << stored;
        row("scale over a stored tare") << QStringList{"皮重 15.2 预置", "皮重 15 秤"} << none << scale;
        row("emptied") << QStringList{"毛重 40.5 秤", "毛重 - 手工"} << none << none;
    }
}
// clang-format on

void TestWeightOrigins::lastRecordStands() {
    QFETCH(QStringList, records);
    QFETCH(int, gross);
    QFETCH(int, tare);
    OPEN_ROW_DATABASE(db);
    // Tickets past the first statement's block, and one either side with records of its own.
    const QStringList numbers = ticketNumbers(1200);
    const QString ticket = numbers[700];
    writeRecords(db->connection(), numbers[699], {QStringLiteral("毛重 30 手工")});
    writeRecords(db->connection(), ticket, records);
    writeRecords(db->connection(), numbers[701], {QStringLiteral("皮重 10 预置")});
    db->transaction().commitRetaining();

    const TicketOrigins expected{WeightOrigin(gross), WeightOrigin(tare)};
    QCOMPARE(weightorigins::ofTicket(db->transaction(), ticket), expected);
    const QHash<QString, TicketOrigins> all = weightorigins::ofTickets(db->transaction(), numbers);
    QCOMPARE(all.value(ticket), expected);
    QCOMPARE(all.contains(ticket), expected != TicketOrigins{});
    QCOMPARE(all.value(numbers[699]), (TicketOrigins{WeightOrigin::Typed, WeightOrigin::None}));
    QCOMPARE(all.value(numbers[701]),
             (TicketOrigins{WeightOrigin::None, WeightOrigin::StoredTare}));
    QCOMPARE(all.size(), expected == TicketOrigins{} ? 2 : 3);
}

void TestWeightOrigins::longListIsReadAsShown() {
    TestDatabase db;
    constexpr int count = 100000;
    db.inside(QStringLiteral("INSERT INTO bangdan (票号, 毛重, 皮重) WITH RECURSIVE n(i) AS "
                             "(SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                             "SELECT printf('20251213%09d', i), 40, 15 FROM n"),
              {count - 1});
    const QStringList numbers = ticketNumbers(count);
    writeRecords(db.connection(), numbers[0], {QStringLiteral("毛重 40 秤")});
    writeRecords(db.connection(), numbers[count - 1],
                 {QStringLiteral("毛重 40 手工"), QStringLiteral("皮重 15 预置")});
    db.transaction().commitRetaining();
    ScriptedDialogs dialogs;
    Clock clock;
    clock.setFixed(now);
    TicketRegister tickets(db.database(), dialogs, clock);
    tickets.views().openToday();
    QCOMPARE(tickets.tickets().rowCount(), count);
    ListOrigins &origins = tickets.origins();
    QCOMPARE(origins.logReads(), 0);

    // The last rows, as a grid scrolled to the end shows them: one read for all of them.
    const QString gross = QStringLiteral("毛重"), tare = QStringLiteral("皮重");
    QCOMPARE(origins.originOf(count - 1, gross), WeightOrigin::Typed);
    QCOMPARE(origins.originOf(count - 1, tare), WeightOrigin::StoredTare);
    for (int row = count - 30; row < count - 1; ++row)
        QCOMPARE(origins.originOf(row, gross), WeightOrigin::None);
    QCOMPARE(origins.logReads(), 1);

    // The whole list in order, as an export reads it: a read per block of rows, not per row.
    for (int row = 0; row < count; ++row)
        QCOMPARE(origins.originOf(row, tare),
                 row == count - 1 ? WeightOrigin::StoredTare : WeightOrigin::None);
    QVERIFY2(origins.logReads() <= count / 100, qPrintable(QString::number(origins.logReads())));
    QCOMPARE(origins.originOf(0, gross), WeightOrigin::Scale);

    // A reopened list reads again what it shows.
    const int reads = origins.logReads();
    tickets.views().openToday();
    QCOMPARE(origins.logReads(), reads);
    QCOMPARE(origins.originOf(0, gross), WeightOrigin::Scale);
    QCOMPARE(origins.logReads(), reads + 1);
}

QTEST_MAIN(TestWeightOrigins)
#include "tst_weightorigins.moc"
