#include <QtTest>

#include "core/clock.h"
#include "core/database.h"
#include "core/register/ticketregister.h"
#include "core/register/vehiclerules.h"
#include "core/register/vehicles.h"
#include "core/register/weighlog.h"
#include "core/scale/scalesettings.h"
#include "core/schema.h"
#include "core/startup.h"
#include "data/connection.h"
#include "scaleweights.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {

const QDateTime now(QDate(2025, 12, 13), QTime(9, 30, 0));
// Two days, 2 hours and 15 minutes more than a day before now, so a tare valid for 2 days has run
// out and one valid for 5 has not.
const QDateTime tareWeighed(QDate(2025, 12, 10), QTime(7, 15, 0));
const QString plate = QStringLiteral("冀A12345");

// A vehicle record as the vehicles window would store it.
void storeVehicle(TestDatabase &db, const QString &tare, qint64 validDays,
                  const QString &ratedLoad = {}) {
    // Either way a row for the plate exists afterwards, which the updates below need: an update
    // without a matching row would change nothing and raise no error.
    if (!tare.isEmpty())
        vehicles::storeTare(db.connection(), plate, Value::decimal(tare.toDouble()), tareWeighed);
    else
        db.connection().execute(QStringLiteral("insert into cheliang (车号) values ('冀A12345')"));
    // Committed before the updates so that outside() finds the row.
    db.transaction().commitRetaining();
    db.outside(QStringLiteral("update cheliang set 有效天数 = ?, 客户 = ?, 品名 = ?, 规格 = ? "
                              "where 车号 = ?"),
               {validDays, QStringLiteral("宏达建材"), QStringLiteral("石子"),
                QStringLiteral("1-3"), plate});
    // Without a rated load the column is left as it was, so tests of the tare get no question
    // about the load.
    if (!ratedLoad.isEmpty())
        db.outside(QStringLiteral("update cheliang set 核定载重 = ? where 车号 = ?"),
                   {ratedLoad.toDouble(), plate});
}

QString cell(const Query &list, const QString &field) {
    return list.text(list.requireField(field));
}

}  // namespace

// The vehicle records at work on a ticket: defaults, the stored tare, the rated load; on a
// file and on a server, as each row's name says.
class TestVehicles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void defaultsFillEmptyFieldsOnly_data();
    void defaultsFillEmptyFieldsOnly();
    void storedTareCompletesTheTicket_data();
    void storedTareCompletesTheTicket();
    void storedTareOffer_data();
    void storedTareOffer();
    void unusableTareIsNotOffered_data();
    void unusableTareIsNotOffered();
    void ratedLoad_data();
    void ratedLoad();
    void storeTareRefusesOutOfRange_data();
    void storeTareRefusesOutOfRange();
    void storeTareKeepsTheRecord_data();
    void storeTareKeepsTheRecord();
    void olderFileGetsTheTable();
    void serverNotUpgradedWorksWithout();

private:
    // A new ticket of the plate, the list opened on today.
    TicketRegister &newTicket() {
        tickets = std::make_unique<TicketRegister>(database->database(), dialogs, clock);
        rules = std::make_unique<VehicleRules>(*tickets);
        tickets->showStatus = [this](const QString &text) { statusTexts << text; };
        tickets->views().openToday();
        tickets->addTicket();
        Query &list = tickets->tickets();
        list.edit();
        list.setText(list.requireField(QStringLiteral("车号")), plate);
        return *tickets;
    }

    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TicketRegister> tickets;
    std::unique_ptr<VehicleRules> rules;
    ScriptedDialogs dialogs;
    QStringList statusTexts;
    Clock clock;
};

void TestVehicles::init() {
    dialogs = ScriptedDialogs();
    statusTexts.clear();
    clock.setFixed(now);
    database = TestDatabase::forRow();
    TEST_DATABASE_REQUIRE(*database);
}

void TestVehicles::cleanup() {
    // The rules refer to the register and the register to the database, so they are released in
    // the opposite order to their making, while dialogs and clock still exist.
    rules.reset();
    tickets.reset();
    database.reset();
}

// clang-format off
void TestVehicles::defaultsFillEmptyFieldsOnly_data() {
    QTest::addColumn<QString>("customer");  // typed before the plate
    QTest::addColumn<QString>("goods");
    QTest::addColumn<QString>("shownCustomer");
    QTest::addColumn<QString>("shownGoods");
    for (const char *e : testEngines) {
        QTest::addRow("%s: all empty", e) << "" << "" << "宏达建材" << "石子";
        QTest::addRow("%s: customer typed", e) << "顺发物流" << "" << "顺发物流" << "石子";
        QTest::addRow("%s: both typed", e) << "顺发物流" << "沙子" << "顺发物流" << "沙子";
    }
}
// clang-format on

void TestVehicles::defaultsFillEmptyFieldsOnly() {
    QFETCH(QString, customer);
    QFETCH(QString, goods);
    QFETCH(QString, shownCustomer);
    QFETCH(QString, shownGoods);
    storeVehicle(*database, QStringLiteral("15.2"), 0);
    tickets = std::make_unique<TicketRegister>(database->database(), dialogs, clock);
    rules = std::make_unique<VehicleRules>(*tickets);
    tickets->views().openToday();
    tickets->addTicket();
    Query &list = tickets->tickets();
    list.edit();
    list.setText(list.requireField(QStringLiteral("客户")), customer);
    list.setText(list.requireField(QStringLiteral("品名")), goods);
    list.setText(list.requireField(QStringLiteral("车号")), plate);
    rules->fillDefaults();
    QCOMPARE(cell(list, QStringLiteral("客户")), shownCustomer);
    QCOMPARE(cell(list, QStringLiteral("品名")), shownGoods);
    QCOMPARE(cell(list, QStringLiteral("规格")), QStringLiteral("1-3"));
    // A plate without a record changes nothing.
    list.setText(list.requireField(QStringLiteral("规格")), QString());
    list.setText(list.requireField(QStringLiteral("车号")), QStringLiteral("鲁B99999"));
    rules->fillDefaults();
    QCOMPARE(cell(list, QStringLiteral("规格")), QString());
    // A ticket weighed once still waits for its truck: it is filled.
    list.setText(list.requireField(QStringLiteral("车号")), plate);
    list.setText(list.requireField(QStringLiteral("皮重")), QStringLiteral("15"));
    rules->fillDefaults();
    QCOMPARE(cell(list, QStringLiteral("规格")), QStringLiteral("1-3"));
    // One weighed in full is not.
    list.setText(list.requireField(QStringLiteral("规格")), QString());
    list.setText(list.requireField(QStringLiteral("毛重")), QStringLiteral("40"));
    rules->fillDefaults();
    QCOMPARE(cell(list, QStringLiteral("规格")), QString());
}

void TestVehicles::storedTareCompletesTheTicket_data() {
    addEngineRows();
}

void TestVehicles::storedTareCompletesTheTicket() {
    storeVehicle(*database, QStringLiteral("15.2"), 30);
    TicketRegister &ticket = newTicket();
    dialogs.buttons.push_back(Answer::Yes);
    ticket.weightRules().enterScaleWeight(QStringLiteral("毛重"), weightOf(QStringLiteral("40.5")));

    QCOMPARE(
        dialogs.texts(QStringLiteral("message")),
        QStringList{QStringLiteral("车号 冀A12345 有预置皮重 15.2 吨（2025-12-10），是否使用？")});
    const Query &list = ticket.tickets();
    QCOMPARE(cell(list, QStringLiteral("皮重")), QStringLiteral("15.2"));
    QCOMPARE(cell(list, QStringLiteral("净重")), QStringLiteral("25.3"));
    QVERIFY(list.value(QStringLiteral("皮重日期")).asDateTime() == tareWeighed);
    QVERIFY(list.value(QStringLiteral("毛重日期")).asDateTime() == now);
    QVERIFY(ticket.save());

    const QString number = list.value(QStringLiteral("票号")).asText();
    QStringList sources;
    for (const weighlog::Entry &entry : weighlog::read(database->transaction(), number))
        sources << entry.column + u' ' + entry.newValue + u' ' + entry.source;
    QCOMPARE(sources,
             (QStringList{QStringLiteral("毛重 40.5 秤"), QStringLiteral("皮重 15.2 预置")}));
    QCOMPARE(database->outside(QStringLiteral("select 净重 from bangdan")).value(0).toDouble(),
             25.3);
}

// clang-format off
void TestVehicles::storedTareOffer_data() {
    QTest::addColumn<int>("validDays");
    QTest::addColumn<QString>("tare");     // stored; empty for a record without one
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("status");   // the status bar's text, its start
    for (const char *e : testEngines) {
        // The tare was weighed on the 10th at 07:15; it is the 13th, 09:30.
        QTest::addRow("%s: always valid", e) << 0 << "15.2" << true << "";
        QTest::addRow("%s: within 5 days", e) << 5 << "15.2" << true << "";
        // Asked with No as the default, and said again when declined.
        QTest::addRow("%s: expired after 2 days", e) << 2 << "15.2" << true
                                                    << "车号 冀A12345 的预置皮重已过期，请称皮重";
        QTest::addRow("%s: no stored tare", e) << 0 << "" << false << "";
    }
}
// clang-format on

void TestVehicles::storedTareOffer() {
    QFETCH(int, validDays);
    QFETCH(QString, tare);
    QFETCH(bool, offered);
    QFETCH(QString, status);
    storeVehicle(*database, tare, validDays);
    TicketRegister &ticket = newTicket();
    dialogs.buttons.push_back(Answer::No);
    ticket.weightRules().enterScaleWeight(QStringLiteral("毛重"), weightOf(QStringLiteral("40.5")));
    QCOMPARE(dialogs.count(QStringLiteral("message")), offered ? 1 : 0);
    if (validDays == 2) {
        QCOMPARE(
            dialogs.shown[0].text,
            QStringLiteral("车号 冀A12345 的预置皮重 15.2 吨已过期（2025-12-10），是否仍使用？"));
        QCOMPARE(dialogs.shown[0].style, MessageStyle::QuestionDefaultNo);
    }
    // Declined or not offered: the ticket waits for its tare.
    QCOMPARE(cell(ticket.tickets(), QStringLiteral("皮重")), QString());
    QCOMPARE(cell(ticket.tickets(), QStringLiteral("毛重")), QStringLiteral("40.5"));
    if (status.isEmpty())
        QVERIFY2(statusTexts.isEmpty(), qPrintable(statusTexts.join(u'|')));
    else
        QVERIFY2(!statusTexts.isEmpty() && statusTexts.last().startsWith(status),
                 qPrintable(statusTexts.join(u'|')));
}

// clang-format off
void TestVehicles::unusableTareIsNotOffered_data() {
    QTest::addColumn<QString>("tare");       // the stored 皮重, as SQL
    QTest::addColumn<QDateTime>("weighed");  // its 皮重日期
    QTest::addColumn<int>("validDays");
    QTest::addColumn<double>("ratedLoad");   // 0: none set
    QTest::addColumn<QString>("problem");    // why it is not offered; empty: it is
    const QDateTime ahead = now.addDays(1000);
    for (const char *e : testEngines) {
        // A file's column takes any text or blob; a server's numeric takes NaN only.
        if (QByteArray(e) == "sqlite") {
            QTest::addRow("%s: text", e) << "'abc'" << tareWeighed << 0 << 0.0 << "不是数字";
            QTest::addRow("%s: blob", e) << "x'00ff'" << tareWeighed << 0 << 0.0 << "不是数字";
        }
        QTest::addRow("%s: NaN", e) << "'NaN'" << tareWeighed << 0 << 0.0 << "不是数字";
        QTest::addRow("%s: negative", e) << "-3" << tareWeighed << 0 << 0.0 << "必须大于 0 吨";
        QTest::addRow("%s: nought", e) << "0" << tareWeighed << 0 << 0.0 << "必须大于 0 吨";
        QTest::addRow("%s: above 200 t", e) << "200.001" << tareWeighed << 0 << 0.0 << "超过 200 吨";
        QTest::addRow("%s: 1000 t on a 49 t truck", e) << "1000" << tareWeighed << 0 << 49.0
                                                       << "超过 200 吨";
        QTest::addRow("%s: above the rated load", e) << "49.5" << tareWeighed << 0 << 49.0
                                                     << "超过核定载重 49 吨";
        QTest::addRow("%s: 1000 days ahead", e) << "15.2" << ahead << 0 << 0.0
                                                << "皮重日期晚于当前时间";
        QTest::addRow("%s: negative validity", e) << "15.2" << tareWeighed << -1 << 0.0
                                                  << "有效天数小于 0";
        QTest::addRow("%s: 200 t", e) << "200" << tareWeighed << 0 << 0.0 << "";
        QTest::addRow("%s: at the rated load", e) << "49" << tareWeighed << 0 << 49.0 << "";
        QTest::addRow("%s: in range", e) << "15.2" << tareWeighed << 30 << 49.0 << "";
        // Another station's clock may run a few minutes ahead of this one's.
        QTest::addRow("%s: 4 minutes ahead", e) << "15.2" << now.addSecs(240) << 0 << 0.0 << "";
    }
}
// clang-format on

void TestVehicles::unusableTareIsNotOffered() {
    QFETCH(QString, tare);
    QFETCH(QDateTime, weighed);
    QFETCH(int, validDays);
    QFETCH(double, ratedLoad);
    QFETCH(QString, problem);
    vehicles::storeTare(database->connection(), plate, Value::decimal(15.2), weighed);
    database->transaction().commitRetaining();
    database->outside(
        QStringLiteral("update cheliang set 皮重 = %1, 有效天数 = ? where 车号 = ?").arg(tare),
        {validDays, plate});
    if (ratedLoad > 0)
        database->outside(QStringLiteral("update cheliang set 核定载重 = ? where 车号 = ?"),
                          {ratedLoad, plate});
    const std::optional<vehicles::Vehicle> stored = vehicles::find(database->connection(), plate);
    QVERIFY(stored);
    QCOMPARE(stored->tareProblemAt(now), problem);

    // A gross from the scale (F3) and one typed into the grid.
    for (const bool typed : {false, true}) {
        dialogs.clear();
        statusTexts.clear();
        rules.reset();
        tickets.reset();
        TicketRegister &ticket = newTicket();
        dialogs.buttons.push_back(Answer::No);
        Query &list = ticket.tickets();
        if (typed)
            list.setText(list.requireField(QStringLiteral("毛重")), QStringLiteral("40.5"));
        else
            ticket.weightRules().enterScaleWeight(QStringLiteral("毛重"),
                                                  weightOf(QStringLiteral("40.5")));
        QCOMPARE(cell(list, QStringLiteral("毛重")), QStringLiteral("40.5"));
        if (problem.isEmpty()) {
            QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
            QVERIFY2(dialogs.shown[0].text.startsWith(QStringLiteral("车号 冀A12345 有预置皮重")),
                     qPrintable(dialogs.shown[0].text));
            QVERIFY2(statusTexts.isEmpty(), qPrintable(statusTexts.join(u'|')));
            continue;
        }
        // Nothing asked, nothing taken, and the status bar says why.
        QVERIFY2(dialogs.shown.empty(), qPrintable(dialogs.texts().join(u'|')));
        QCOMPARE(cell(list, QStringLiteral("皮重")), QString());
        QCOMPARE(cell(list, QStringLiteral("净重")), QString());
        QCOMPARE(
            statusTexts,
            QStringList{QStringLiteral("车号 冀A12345 的预置皮重无效：%1，请称皮重").arg(problem)});
    }
}

// clang-format off
void TestVehicles::ratedLoad_data() {
    QTest::addColumn<QString>("gross");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("shown");
    for (const char *e : testEngines) {
        QTest::addRow("%s: below", e) << "48" << false << Answer::No << "48";
        // The load itself is still allowed: 49 against 49 asks nothing, and 49.001 in the next row
        // is the first to ask.
        QTest::addRow("%s: at the load", e) << "49" << false << Answer::No << "49";
        QTest::addRow("%s: above, go on", e) << "49.001" << true << Answer::Yes << "49.001";
        // Refusing takes the gross back out of the ticket, so the field is empty and does not keep
        // the 55.
        QTest::addRow("%s: above, refused", e) << "55" << true << Answer::No << "";
    }
}
// clang-format on

void TestVehicles::ratedLoad() {
    QFETCH(QString, gross);
    QFETCH(bool, asked);
    QFETCH(Answer, answer);
    QFETCH(QString, shown);
    storeVehicle(*database, QString(), 0, QStringLiteral("49"));
    TicketRegister &ticket = newTicket();
    dialogs.buttons.push_back(answer);
    ticket.weightRules().enterScaleWeight(QStringLiteral("毛重"), weightOf(gross));
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             asked ? QStringList{QStringLiteral("超过核定载重 49 吨，是否继续？")} : QStringList{});
    QCOMPARE(cell(ticket.tickets(), QStringLiteral("毛重")), shown);
    // A refused gross leaves no time behind it either.
    QCOMPARE(cell(ticket.tickets(), QStringLiteral("毛重日期")).isEmpty(), shown.isEmpty());
}

void TestVehicles::storeTareKeepsTheRecord_data() {
    addEngineRows();
}

void TestVehicles::storeTareKeepsTheRecord() {
    storeVehicle(*database, QStringLiteral("15.2"), 30, QStringLiteral("49"));
    TicketRegister &ticket = newTicket();
    Query &list = ticket.tickets();
    const QDateTime weighed(QDate(2025, 12, 13), QTime(9, 0, 0));
    // Set before the tare is typed: the time stamped then is the one the record is expected to
    // hold as its weighing time.
    clock.setFixed(weighed);
    // No edit() is needed here, since newTicket() left the ticket being edited.
    list.setText(list.requireField(QStringLiteral("皮重")), QStringLiteral("16.04"));
    dialogs.buttons.push_back(Answer::Yes);  // replace the stored 15.2
    rules->storeCurrentTare();
    QCOMPARE(
        dialogs.texts(QStringLiteral("message")),
        QStringList{QStringLiteral("车号 冀A12345 已有预置皮重 15.2 吨（2025-12-10），是否改为 "
                                   "16.04 吨？")});
    // Committed at once, the rest of the record as it was.
    const std::optional<vehicles::Vehicle> stored = vehicles::find(database->connection(), plate);
    QVERIFY(stored);
    // Units are ten-thousandths, so 16.04 is 160400 and the rated load of 49 is 490000. Comparing
    // whole numbers avoids the rounding of a double.
    QCOMPARE(stored->tare.asDecimalUnits(), 160400);
    QCOMPARE(stored->tareTime, weighed);
    // Validity, customer and rated load were set by storeVehicle(); finding them unchanged shows
    // that replacing the tare does not rewrite the rest of the row.
    QCOMPARE(stored->validDays, 30);
    QCOMPARE(stored->customer, QStringLiteral("宏达建材"));
    QCOMPARE(stored->ratedLoad.asDecimalUnits(), 490000);
    // Still one row: the tare was updated in place and no second record was added for the plate.
    QCOMPARE(database->outside(QStringLiteral("select count(*) from cheliang")),
             QVariantList{QStringLiteral("1")});

    // A ticket without a tare stores nothing and says why.
    dialogs.clear();
    // Emptied in the same edit, after the dialogs are cleared, so the message below is the only
    // one in the list.
    list.setText(list.requireField(QStringLiteral("皮重")), QString());
    rules->storeCurrentTare();
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("当前磅单没有皮重，不能存为预置皮重")});
}

// clang-format off
void TestVehicles::storeTareRefusesOutOfRange_data() {
    QTest::addColumn<QString>("tare");  // the ticket's
    QTest::addColumn<QString>("refusal");
    for (const char *e : testEngines) {
        QTest::addRow("%s: nought", e) << "0" << "皮重 0 吨不能存为预置皮重：必须大于 0 吨";
        QTest::addRow("%s: above 200 t", e) << "200.5"
                                            << "皮重 200.5 吨不能存为预置皮重：超过 200 吨";
        QTest::addRow("%s: above the rated load", e)
            << "49.5" << "皮重 49.5 吨不能存为预置皮重：超过核定载重 49 吨";
    }
}
// clang-format on

void TestVehicles::storeTareRefusesOutOfRange() {
    QFETCH(QString, tare);
    QFETCH(QString, refusal);
    storeVehicle(*database, QStringLiteral("15.2"), 30, QStringLiteral("49"));
    TicketRegister &ticket = newTicket();
    Query &list = ticket.tickets();
    list.setText(list.requireField(QStringLiteral("皮重")), tare);
    rules->storeCurrentTare();
    QCOMPARE(dialogs.texts(QStringLiteral("message")), QStringList{refusal});
    // The stored tare is as it was.
    const std::optional<vehicles::Vehicle> stored = vehicles::find(database->connection(), plate);
    QVERIFY(stored);
    QCOMPARE(stored->tare.asDecimalUnits(), 152000);
    QCOMPARE(stored->tareTime, tareWeighed);
}

void TestVehicles::olderFileGetsTheTable() {
    if (database->onServer())
        QSKIP("a file only: a server gets the table from its upgrade");
    // Read before the connection is closed, since the same file is opened again under this path.
    const QString path = database->path();
    // Dropping the table and committing turns the new file into one made without vehicle records.
    database->connection().execute(QStringLiteral("DROP TABLE cheliang"));
    database->transaction().commitRetaining();
    Database reopened;
    // Closed before connectDatabase() opens the file a second time, so the old connection cannot
    // hold it locked.
    database->connection().close();
    connectDatabase(reopened, path);
    // Connecting is what created the table again; nothing else in this test does.
    QVERIFY(vehicles::present(reopened.connection()));
    QVERIFY(
        hasColumn(reopened.connection(), QStringLiteral("tongxun"), QStringLiteral("自动打印")));
    // A tare stored in it is found again.
    vehicles::storeTare(reopened.connection(), plate, Value::decimal(15.2), tareWeighed);
    reopened.transaction().commitRetaining();
    // 15.2 in ten-thousandths is 152000.
    QCOMPARE(vehicles::find(reopened.connection(), plate)->tare.asDecimalUnits(), 152000);
}

void TestVehicles::serverNotUpgradedWorksWithout() {
    database = TestDatabase::make(QStringLiteral("postgresql"));
    TEST_DATABASE_REQUIRE(*database);
    // A server made before the vehicle records and the print setting.
    database->outside(QStringLiteral("drop table cheliang"));
    database->outside(QStringLiteral("alter table tongxun drop column 自动打印"));
    Database station;
    station.setStation(QStringLiteral("出口磅"));
    connectDatabase(station, database->name());
    QVERIFY(station.transaction().isActive());
    QVERIFY(!vehicles::present(station.connection()));
    QVERIFY(!vehicles::find(station.connection(), plate));
    const std::optional<ScaleSettings> settings = readScaleSettings(station);
    QVERIFY(settings);
    QVERIFY(!settings->printAfterWeighing);
    // Nothing was added to the server's schema.
    QCOMPARE(database->outside(QStringLiteral("select count(*) from information_schema.tables "
                                              "where table_name = 'cheliang'")),
             QVariantList{QStringLiteral("0")});
    // A weighing goes on as before, without a question.
    TicketRegister ticket(station, dialogs, clock);
    VehicleRules vehicleRules(ticket);
    ticket.views().openToday();
    ticket.addTicket();
    ticket.tickets().edit();
    ticket.tickets().setText(ticket.tickets().requireField(QStringLiteral("车号")), plate);
    vehicleRules.fillDefaults();
    ticket.weightRules().enterScaleWeight(QStringLiteral("毛重"), weightOf(QStringLiteral("40.5")));
    QVERIFY(dialogs.shown.empty());
    QVERIFY(ticket.save());
}

QTEST_MAIN(TestVehicles)
#include "tst_vehicles.moc"
