#include <QtTest>

#include "core/clock.h"
#include "core/register/scaleweighing.h"
#include "core/register/ticketregister.h"
#include "core/scale/scalesettings.h"
#include "scaleweights.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {
const QDateTime now(QDate(2025, 12, 13), QTime(9, 0, 0));
const QString number = QStringLiteral("20251213070000001");

// A state as the reader hands it on: a fresh, settled 12.340 on a connected line, changed by
// `change`.
ScaleState settled(const std::function<void(ScaleState &)> &change = {}) {
    ScaleState state;
    state.portName = QStringLiteral("/dev/ttyUSB0");
    showWeight(state, QStringLiteral("12.340"));
    state.fresh = state.stable = true;
    if (change)
        change(state);
    return state;
}
}  // namespace

Q_DECLARE_METATYPE(ScaleState)

// "过磅" without a window: when the scale's weight may go on a ticket, which weight it fills,
// and the questions "确认" asks before it is written.
class TestScaleWeighing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void refusal_data();
    void refusal();
    void fillsTheFirstMissingWeight_data();
    void fillsTheFirstMissingWeight();
    void secondWeighingNeedsAnEmptyScale_data();
    void secondWeighingNeedsAnEmptyScale();
    void ticketWithoutPlateIsAskedAbout_data();
    void ticketWithoutPlateIsAskedAbout();

private:
    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestScaleWeighing::init() {
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    clock.setFixed(now);
}

// clang-format off
void TestScaleWeighing::refusal_data() {
    QTest::addColumn<ScaleState>("state");
    QTest::addColumn<QString>("refusal");  // empty: the weight may be written

    QTest::newRow("fresh and settled") << settled() << "";
    QTest::newRow("moving") << settled([](ScaleState &s) { s.stable = false; })
                            << "未过磅：秤未稳定（动态），请等稳定后再过磅";
    QTest::newRow("stale") << settled([](ScaleState &s) { s.fresh = s.stable = false; })
                           << "未过磅：没有仪表的最新读数";
    QTest::newRow("nothing read yet") << settled([](ScaleState &s) { s.text.clear(); s.fresh = s.stable = false; })
                                      << "未过磅：还没有收到仪表的读数";
    QTest::newRow("negative") << settled([](ScaleState &s) { showWeight(s, QStringLiteral("-0.500")); s.refusal = QStringLiteral("负数读数，不能写入磅单"); })
                              << "未过磅：负数读数，不能写入磅单";
    QTest::newRow("overload") << settled([](ScaleState &s) { s.fresh = s.stable = false; s.overload = true; s.refusal = QStringLiteral("仪表超载或出错，不能写入磅单"); })
                              << "未过磅：仪表超载或出错，不能写入磅单";
    QTest::newRow("silent line") << settled([](ScaleState &s) { s.link = ScaleState::Link::NoData; })
                                 << "未过磅：无数据";
    QTest::newRow("port cannot open") << settled([](ScaleState &s) { s.link = ScaleState::Link::CannotOpen; s.reason = QStringLiteral("设备不存在"); })
                                      << "未过磅：串口 /dev/ttyUSB0 无法打开：设备不存在";
    QTest::newRow("unit refused") << settled([](ScaleState &s) { s.refusedUnit = QStringLiteral("lb"); })
                                  << "未过磅：仪表发送的单位 lb 不能使用：请把仪表设为公斤（kg）或吨（t）";
    QTest::newRow("moved on since shown") << settled([](ScaleState &s) { showWeight(s, QStringLiteral("12.360")); })
                                          << "未过磅：重量刚变为 12.360 吨，请看清后再过磅";
}
// clang-format on

void TestScaleWeighing::refusal() {
    QFETCH(ScaleState, state);
    QFETCH(QString, refusal);
    QCOMPARE(scaleWeighingRefusal(state, QStringLiteral("12.340")), refusal);
    // A refused state writes nothing and asks nothing.
    db->addTicket(number, {{QStringLiteral("车号"), QStringLiteral("冀A12345")}});
    TicketRegister reg(db->database(), dialogs, clock);
    reg.views().openToday();
    ReturnToZero rule;
    const ScaleWeighingResult result = weighFromScale(reg, rule, state, QStringLiteral("12.340"),
                                                      ScaleSettings::defaultFloorTonnes);
    QCOMPARE(result.written, refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(result.status, refusal);
        QVERIFY(!reg.hasUnsavedWork());
    }
    QVERIFY(dialogs.shown.empty());
}

// clang-format off
void TestScaleWeighing::fillsTheFirstMissingWeight_data() {
    QTest::addColumn<QVariant>("gross");   // stored; none: no ticket at all
    QTest::addColumn<QVariant>("tare");
    QTest::addColumn<QString>("weight");   // what the scale shows
    QTest::addColumn<QString>("question"); // asked first; empty: none
    QTest::addColumn<int>("answer");       // to it
    QTest::addColumn<QString>("grossAfter");
    QTest::addColumn<QString>("tareAfter");
    QTest::addColumn<QString>("status");

    const QVariant empty = QVariant(QMetaType::fromType<QString>());
    const QVariant noTicket;
    const int yes = int(Answer::Yes);
    const int no = int(Answer::No);
    QTest::newRow("gross first") << empty << empty << "32.460" << "" << yes << "32.46" << "" << "磅单 20251213070000001：毛重 32.460 吨已写入";
    QTest::newRow("then the tare") << QVariant(32.46) << empty << "12.340" << "" << yes << "32.46" << "12.34" << "磅单 20251213070000001：皮重 12.340 吨已写入";
    QTest::newRow("both in") << QVariant(32.46) << QVariant(12.34) << "12.340" << "" << yes << "32.46" << "12.34" << "未过磅：磅单 20251213070000001 已有毛重和皮重";
    QTest::newRow("gross into an empty list") << noTicket << empty << "32.460" << "车号为空，是否继续过磅？" << yes << "32.46" << "" << "";
    QTest::newRow("empty scale, yes") << empty << empty << "0.000" << "称重为 0.000 吨，是否写入毛重？" << yes << "0" << "" << "磅单 20251213070000001：毛重 0.000 吨已写入";
    QTest::newRow("empty scale, no") << empty << empty << "0.000" << "称重为 0.000 吨，是否写入毛重？" << no << "" << "" << "未过磅：毛重 0.000 吨没有写入";
    QTest::newRow("gross below the tare, no") << empty << QVariant(20) << "12.340" << "毛重小于皮重，是否继续？" << no << "" << "20" << "未过磅：毛重 12.340 吨没有写入";
    QTest::newRow("gross below the tare, yes") << empty << QVariant(20) << "12.340" << "毛重小于皮重，是否继续？" << yes << "12.34" << "20" << "磅单 20251213070000001：毛重 12.340 吨已写入";
    QTest::newRow("tare above the gross, no") << QVariant(10) << empty << "12.340" << "毛重小于皮重，是否继续？" << no << "10" << "" << "未过磅：皮重 12.340 吨没有写入";
}
// clang-format on

void TestScaleWeighing::fillsTheFirstMissingWeight() {
    QFETCH(QVariant, gross);
    QFETCH(QVariant, tare);
    QFETCH(QString, weight);
    QFETCH(QString, question);
    QFETCH(int, answer);
    QFETCH(QString, grossAfter);
    QFETCH(QString, tareAfter);
    QFETCH(QString, status);
    if (gross.isValid())
        db->addTicket(number, {{QStringLiteral("车号"), QStringLiteral("冀A12345")},
                               {QStringLiteral("毛重"), gross},
                               {QStringLiteral("皮重"), tare}});
    TicketRegister reg(db->database(), dialogs, clock);
    reg.views().openToday();
    dialogs.buttons = {Answer(answer)};
    ReturnToZero rule;
    const ScaleWeighingResult result = weighFromScale(
        reg, rule, settled([&](ScaleState &s) { showWeight(s, weight); }), weight, 0.1);
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             question.isEmpty() ? QStringList() : QStringList{question});
    Query &list = reg.tickets();
    const auto text = [&](const QString &field) {
        return list.isEmpty() ? QString() : list.text(list.requireField(field));
    };
    QCOMPARE(text(QStringLiteral("毛重")), grossAfter);
    QCOMPARE(text(QStringLiteral("皮重")), tareAfter);
    if (!status.isEmpty())
        QCOMPARE(result.status, status);
    QCOMPARE(result.written, status.isEmpty() || !status.startsWith(QStringLiteral("未过磅")));
    if (!result.written) {
        // Nothing written: the ticket is not even put in edit.
        QCOMPARE(list.state(), Query::State::Browse);
        QVERIFY(!reg.hasUnsavedWork());
        return;
    }
    // Written as a scale weight, with the time it was taken.
    const QString field = tareAfter.isEmpty() || (tare.isValid() && !tare.isNull())
                              ? QStringLiteral("毛重")
                              : QStringLiteral("皮重");
    QCOMPARE(text(field + QStringLiteral("日期")), QStringLiteral("2025-12-13 09:00:00"));
}

// clang-format off
void TestScaleWeighing::secondWeighingNeedsAnEmptyScale_data() {
    QTest::addColumn<ScaleState>("between");  // what the reader showed between the two weighings
    QTest::addColumn<bool>("cancelFirst");    // the first weight taken back out of its ticket
    QTest::addColumn<bool>("written");        // the second weighing goes in

    QTest::newRow("truck never left") << settled() << false << false;
    QTest::newRow("empty deck") << settled([](ScaleState &s) { showWeight(s, QStringLiteral("0.000")); }) << false << true;
    QTest::newRow("below the floor") << settled([](ScaleState &s) { showWeight(s, QStringLiteral("0.080")); s.stable = false; }) << false << true;
    QTest::newRow("negative zero drift") << settled([](ScaleState &s) { showWeight(s, QStringLiteral("-0.020")); s.refusal = QStringLiteral("负数读数，不能写入磅单"); }) << false << true;
    QTest::newRow("an old zero") << settled([](ScaleState &s) { showWeight(s, QStringLiteral("0.000")); s.fresh = s.stable = false; }) << false << false;
    QTest::newRow("at the floor") << settled([](ScaleState &s) { showWeight(s, QStringLiteral("0.100")); }) << false << false;
    QTest::newRow("first weight taken back") << settled() << true << true;
}
// clang-format on

void TestScaleWeighing::secondWeighingNeedsAnEmptyScale() {
    QFETCH(ScaleState, between);
    QFETCH(bool, cancelFirst);
    QFETCH(bool, written);
    db->addTicket(number, {{QStringLiteral("车号"), QStringLiteral("冀A12345")}});
    TicketRegister reg(db->database(), dialogs, clock);
    reg.views().openToday();
    ReturnToZero rule;
    const QString gross = QStringLiteral("32.460");
    QVERIFY(
        weighFromScale(reg, rule, settled([&](ScaleState &s) { showWeight(s, gross); }), gross, 0.1)
            .written);
    if (cancelFirst)
        reg.tickets().cancel();
    rule.observe(between, 0.1);
    const QString tare = QStringLiteral("32.460");
    const ScaleWeighingResult second =
        weighFromScale(reg, rule, settled([&](ScaleState &s) { showWeight(s, tare); }), tare, 0.1);
    QCOMPARE(second.written, written);
    Query &list = reg.tickets();
    if (written)
        return;
    QCOMPARE(second.status, QStringLiteral("秤未回零：请等车辆下磅后再过磅"));
    QVERIFY(list.value(QStringLiteral("皮重")).isNull());
    QCOMPARE(list.text(list.requireField(QStringLiteral("毛重"))), QStringLiteral("32.46"));
    QVERIFY(dialogs.shown.empty());
}

void TestScaleWeighing::ticketWithoutPlateIsAskedAbout_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(Answer::Yes);
    QTest::newRow("no") << int(Answer::No);
}

void TestScaleWeighing::ticketWithoutPlateIsAskedAbout() {
    QFETCH(int, answer);
    db->addTicket(number);
    TicketRegister reg(db->database(), dialogs, clock);
    reg.views().openToday();
    ReturnToZero rule;
    dialogs.buttons = {Answer(answer)};
    const ScaleWeighingResult result =
        weighFromScale(reg, rule, settled(), QStringLiteral("12.340"), 0.1);
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("车号为空，是否继续过磅？")});
    QCOMPARE(result.written, Answer(answer) == Answer::Yes);
    if (!result.written) {
        QCOMPARE(reg.tickets().state(), Query::State::Browse);
        QVERIFY(!reg.hasUnsavedWork());
        // Refused by the operator, it is no weighing: the next one needs no empty scale.
        QVERIFY(rule.emptySinceLastWeighing());
    }
}

QTEST_MAIN(TestScaleWeighing)
#include "tst_scaleweighing.moc"
