#include <QtTest>

#include "core/clock.h"
#include "core/database.h"
#include "core/register/columns.h"
#include "core/register/stationnotices.h"
#include "core/register/ticketregister.h"
#include "core/site/serverschema.h"
#include "pgserver.h"
#include "scripteddialogs.h"

namespace {

const QDateTime morning(QDate(2026, 3, 9), QTime(8, 0));

// One weighing station on the shared server: its connection, its register, today's list open.
struct Station {
    Database database;
    ScriptedDialogs dialogs;
    Clock clock;
    // Built from references to the three members above, so they must stay declared before it:
    // members are made in this order and destroyed in reverse.
    TicketRegister ticketRegister{database, dialogs, clock};
    QStringList status;

    explicit Station(const QString &uri) {
        database.connection().setDatabaseName(uri);
        database.connection().open();
        database.transaction().start();
        clock.setFixed(morning);
        ticketRegister.showStatus = [this](const QString &text) { status << text; };
        ticketRegister.views().openToday();
    }
    Query &tickets() { return ticketRegister.tickets(); }
    QStringList numbers() {
        QStringList all;
        const int number = tickets().requireField(column::Number);
        for (int row = 0; row < tickets().rowCount(); ++row)
            all << tickets().valueAt(row, number).asText();
        return all;
    }
    QString current() { return tickets().value(column::Number).asText(); }
    // A new ticket with its plate, saved.
    QString addSaved(const QString &plate, int msLater) {
        clock.setFixed(morning.addMSecs(msLater));
        ticketRegister.addTicket();
        const QString number = current();
        tickets().edit();
        tickets().setText(tickets().requireField(column::Plate), plate);
        tickets().post();
        if (!ticketRegister.save())
            throw std::runtime_error("the save failed");
        return number;
    }
};

}  // namespace

// Stations on one server see each other's saves without asking for them.
class TestStationNotices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void idleListIsReadAgainInPlace();
    void listWithUnsavedWorkWaitsForItsSave();

private:
    std::unique_ptr<PgTestDatabase> server();
};

std::unique_ptr<PgTestDatabase> TestStationNotices::server() {
    auto db = std::make_unique<PgTestDatabase>();
    Connection admin;
    admin.setDatabaseName(db->uri());
    admin.open();
    createServerSchema(admin);
    stationnotices::add(admin);
    return db;
}

void TestStationNotices::idleListIsReadAgainInPlace() {
    PG_REQUIRE_SERVER();
    const auto db = server();
    Station a(db->uri()), b(db->uri());
    const QString first = a.addSaved(QStringLiteral("豫A10001"), 0);
    const QString second = a.addSaved(QStringLiteral("豫A10002"), 1000);
    a.tickets().moveTo(0);
    QCOMPARE(a.current(), first);

    const QString fromB = b.addSaved(QStringLiteral("豫B20001"), 2000);
    // The macro runs the event loop while it retries, which gives a the chance to take in b's
    // save; ten seconds is the limit, not a fixed wait.
    QTRY_COMPARE_WITH_TIMEOUT(a.numbers(), (QStringList{first, second, fromB}), 10000);
    // Read again in place: the ticket the operator was on is still current, nothing to save.
    QCOMPARE(a.current(), first);
    QVERIFY(!a.ticketRegister.hasUnsavedWork());
    QVERIFY(a.dialogs.shown.empty());
}

void TestStationNotices::listWithUnsavedWorkWaitsForItsSave() {
    PG_REQUIRE_SERVER();
    const auto db = server();
    Station a(db->uri()), b(db->uri());
    const QString mine = a.addSaved(QStringLiteral("豫A10001"), 0);
    b.ticketRegister.views().openToday();
    a.tickets().edit();
    a.tickets().setText(a.tickets().requireField(column::Remark), QStringLiteral("待复核"));
    a.tickets().post();

    const QString fromB = b.addSaved(QStringLiteral("豫B20001"), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(
        a.status.contains(QStringLiteral("其他磅站已保存磅单，本站保存后刷新")), 10000);
    // The unsaved remark is kept, and the list waits.
    QCOMPARE(a.numbers(), QStringList{mine});
    QVERIFY(a.ticketRegister.hasUnsavedWork());

    QVERIFY(a.ticketRegister.save());
    QTRY_COMPARE_WITH_TIMEOUT(a.numbers(), (QStringList{mine, fromB}), 10000);
    QCOMPARE(a.current(), mine);
    QCOMPARE(a.tickets().text(a.tickets().requireField(column::Remark)), QStringLiteral("待复核"));
}

QTEST_GUILESS_MAIN(TestStationNotices)
#include "tst_stationnotices.moc"
