#include <QApplication>
#include <QtTest>

#include "core/scale/framedecoder.h"
#include "core/scale/scalereader.h"
#include "simulatorreader.h"

// Every format the model codes name, from the simulator through the reader to the display.
class TestScaleFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void simulatorFormatsReachTheDisplay_data();
    void simulatorFormatsReachTheDisplay();
};

// clang-format off
void TestScaleFormats::simulatorFormatsReachTheDisplay_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("unit");       // tongxun.单位
    QTest::addColumn<QStringList>("args");   // the simulator's, after --format
    QTest::addColumn<QString>("text");       // the display at the end
    QTest::addColumn<QString>("load");       // beside it
    QTest::addColumn<bool>("net");
    QTest::addColumn<QString>("status");     // under it

    const QString kg = QStringLiteral("公斤");
    const QString t = QStringLiteral("吨");
    const QString settled = QStringLiteral("稳定");
    const QString overload = QString::fromUtf16(weightframe::overloadText);
    const QString connected = QStringLiteral("已连接");
    using L = QStringList;
    // The slow lines (--baud) hand the reader frames in pieces.
    QTest::newRow("1") << 1 << kg << L{} << "12.340" << settled << false << connected;
    QTest::newRow("2") << 2 << kg << L{"--baud", "1200"} << "12.340" << settled << false << connected;
    QTest::newRow("2 tonnes") << 2 << t << L{"--unit", "t"} << "12.34" << settled << false << connected;
    QTest::newRow("3 negative") << 3 << kg << L{"--weight", "-0.5", "--baud", "1200"} << "-0.500" << settled << false << "已连接：负数读数，不能写入磅单";
    QTest::newRow("4 long") << 4 << t << L{} << "12.340" << settled << false << connected;
    QTest::newRow("4 short, no check byte") << 4 << kg << L{"--short", "--no-check", "--baud", "1200"} << "12.340" << settled << false << connected;
    QTest::newRow("4 tonnes, net") << 4 << kg << L{"--unit", "t", "--net", "--tare", "3"} << "12.34" << settled << true << connected;
    QTest::newRow("4 dummy zeros") << 4 << kg << L{"--decimals", "-2", "--weight", "12.3"} << "12.300" << settled << false << connected;
    QTest::newRow("4 overload") << 4 << kg << L{"--overload"} << overload << "超载" << false << "已连接：仪表超载或出错，不能写入磅单";
    QTest::newRow("4 pounds") << 4 << kg << L{"--unit", "lb", "--weight", "1"} << "单位错误" << "" << false
        << "仪表发送的单位 lb 不能使用：请把仪表设为公斤（kg）或吨（t）";
    QTest::newRow("5") << 5 << t << L{"--baud", "2400"} << "12.340" << settled << false << connected;
    QTest::newRow("5 bare lines") << 5 << kg << L{"--no-unit", "--no-gross-net", "--blank-sign"} << "12.340" << settled << false << connected;
    QTest::newRow("5 tonnes, net") << 5 << kg << L{"--unit", "t", "--net"} << "12.34" << settled << true << connected;
    QTest::newRow("5 underload") << 5 << kg << L{"--underload"} << overload << "超载" << false << "已连接：仪表超载或出错，不能写入磅单";
    QTest::newRow("5 grams") << 5 << kg << L{"--unit", "g", "--weight", "0.5"} << "单位错误" << "" << false
        << "仪表发送的单位 g 不能使用：请把仪表设为公斤（kg）或吨（t）";
}
// clang-format on

void TestScaleFormats::simulatorFormatsReachTheDisplay() {
    QFETCH(int, model);
    QFETCH(QString, unit);
    QFETCH(QStringList, args);
    QFETCH(QString, text);
    QFETCH(QString, load);
    QFETCH(bool, net);
    QFETCH(QString, status);
    ReaderOnSimulator r(model, unit, args);
    QVERIFY2(r.reader, r.sim.readAllStandardError().constData());
    QTRY_VERIFY_WITH_TIMEOUT(
        !r.shown.isEmpty() && r.shown.last().text == text && r.shown.last().loadText() == load,
        patience);
    QCOMPARE(r.display.text(), text);
    QCOMPARE(r.shown.last().net, net);
    QCOMPARE(r.shown.last().statusText(), status);
    QCOMPARE(r.shown.last().confirmable(),
             load == QStringLiteral("稳定") && status == QStringLiteral("已连接"));
    // Never another weight on the way, whatever the pieces the frames came in.
    for (const ScaleState &state : std::as_const(r.shown))
        QVERIFY2(state.text.isEmpty() || state.text == text, qPrintable(state.text));
    QCOMPARE(r.dialogs.shown.size(), std::size_t(0));
}

QTEST_MAIN(TestScaleFormats)
#include "tst_scaleformats.moc"
