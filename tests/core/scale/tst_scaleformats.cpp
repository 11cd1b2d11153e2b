#include <QApplication>
#include <QtTest>

#include "core/scale/framedecoder.h"
#include "core/scale/scalereader.h"
#include "simulatorreader.h"

// Every format the model codes name, from the simulator through the reader to the display.
class TestScaleFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modelCodesOneToThree_data() { addRows(1, 3); }
    void modelCodesOneToThree() { simulatorFormatReachesTheDisplay(); }
    void modelCodesFourAndFive_data() { addRows(4, 5); }
    void modelCodesFourAndFive() { simulatorFormatReachesTheDisplay(); }

private:
    // The rows of the model codes `first` to `last`.
    static void addRows(int first, int last);
    static void simulatorFormatReachesTheDisplay();
};

// clang-format off
void TestScaleFormats::addRows(int first, int last) {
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
    struct Row {
        const char *tag;
        int model;
        QString unit;
        QStringList args;
        QString text;
        QString load;
        bool net;
        QString status;
    };
    // The slow lines (--baud) hand the reader frames in pieces.
    const Row rows[] = {
        {"1", 1, kg, L{}, QStringLiteral("12.340"), settled, false, connected},
        {"2", 2, kg, L{"--baud", "1200"}, QStringLiteral("12.340"), settled, false, connected},
        {"2 tonnes", 2, t, L{"--unit", "t"}, QStringLiteral("12.34"), settled, false, connected},
        {"3 negative", 3, kg, L{"--weight", "-0.5", "--baud", "1200"}, QStringLiteral("-0.500"), settled, false, QStringLiteral("已连接：负数读数，不能写入磅单")},
        {"4 long", 4, t, L{}, QStringLiteral("12.340"), settled, false, connected},
        {"4 short, no check byte", 4, kg, L{"--short", "--no-check", "--baud", "1200"}, QStringLiteral("12.340"), settled, false, connected},
        {"4 tonnes, net", 4, kg, L{"--unit", "t", "--net", "--tare", "3"}, QStringLiteral("12.34"), settled, true, connected},
        {"4 dummy zeros", 4, kg, L{"--decimals", "-2", "--weight", "12.3"}, QStringLiteral("12.300"), settled, false, connected},
        {"4 overload", 4, kg, L{"--overload"}, overload, QStringLiteral("超载"), false, QStringLiteral("已连接：仪表超载或出错，不能写入磅单")},
        {"4 pounds", 4, kg, L{"--unit", "lb", "--weight", "1"}, QStringLiteral("单位错误"), QStringLiteral(""), false, QStringLiteral("仪表发送的单位 lb 不能使用：请把仪表设为公斤（kg）或吨（t）")},
        {"5", 5, t, L{"--baud", "2400"}, QStringLiteral("12.340"), settled, false, connected},
        {"5 bare lines", 5, kg, L{"--no-unit", "--no-gross-net", "--blank-sign"}, QStringLiteral("12.340"), settled, false, connected},
        {"5 tonnes, net", 5, kg, L{"--unit", "t", "--net"}, QStringLiteral("12.34"), settled, true, connected},
        {"5 underload", 5, kg, L{"--underload"}, overload, QStringLiteral("超载"), false, QStringLiteral("已连接：仪表超载或出错，不能写入磅单")},
        {"5 grams", 5, kg, L{"--unit", "g", "--weight", "0.5"}, QStringLiteral("单位错误"), QStringLiteral(""), false, QStringLiteral("仪表发送的单位 g 不能使用：请把仪表设为公斤（kg）或吨（t）")},
    };
    for (const Row &row : rows)
        if (row.model >= first && row.model <= last)
            QTest::newRow(row.tag) << row.model << row.unit << row.args << row.text << row.load
                                   << row.net << row.status;
}
// clang-format on

void TestScaleFormats::simulatorFormatReachesTheDisplay() {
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
