#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QTimer>
#include <QtTest>

#include "core/scale/framedecoder.h"
#include "forms/scale/weighingdialog.h"
#include "ptypair.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

void useSettings(TestDatabase &db, const QString &port, int model = 1) {
    db.inside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 型号代码 = ?, 单位 = '公斤'"),
              {port, model});
}

// Generous: the machines that run the tests are loaded.
constexpr int patience = 20000;

const QColor live(0x00, 0xFF, 0x00);

QColor textColor(const QLabel *label) {
    return label->palette().color(QPalette::WindowText);
}

}  // namespace

class TestWeighingDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void confirmBeforeReadGivesNothing();
    void closingHandsNothing_data();
    void closingHandsNothing();
    void readThenConfirmHandsTheDisplay();
    void closingWhileReadingStopsTheReader();
    void unpluggedIndicatorGreysTheWeight();
    void absentPortSaysWhyAndGivesNothing();
    void unreadableSettingsLeaveReadEnabled();
    void indicatorWordDecidesConfirm_data();
    void indicatorWordDecidesConfirm();
};

void TestWeighingDialog::layout() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    WeighingDialog form(db.database(), dialogs);
    QCOMPARE(form.windowTitle(), QStringLiteral("过磅"));
    QCOMPARE(form.size(), QSize(520, 190));
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("0.0"));
    QCOMPARE(child<QLabel>(form, "Label1")->geometry(), QRect(15, 16, 392, 88));
    QCOMPARE(child<QLabel>(form, "Label1")->font().pixelSize(), 67);
    QCOMPARE(child<QLabel>(form, "Label1")->palette().color(QPalette::Window), QColor(Qt::black));
    QVERIFY(textColor(child<QLabel>(form, "Label1")) != live);  // greyed: no weight yet
    QCOMPARE(child<QLabel>(form, "Label2")->geometry(), QRect(407, 16, 98, 88));
    QCOMPARE(child<QLabel>(form, "Label2")->text(), QString());
    QCOMPARE(child<QLabel>(form, "Label3")->geometry(), QRect(15, 112, 490, 22));
    QCOMPARE(child<QLabel>(form, "Label3")->text(), QString());
    QCOMPARE(child<QPushButton>(form, "Button1")->text(), QStringLiteral("读取"));
    QCOMPARE(child<QPushButton>(form, "Button1")->geometry(), QRect(146, 150, 75, 25));
    QCOMPARE(child<QPushButton>(form, "Button2")->text(), QStringLiteral("确认"));
    QCOMPARE(child<QPushButton>(form, "Button2")->geometry(), QRect(314, 150, 75, 25));
    QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
    QVERIFY(form.weightText().isEmpty());
}

void TestWeighingDialog::confirmBeforeReadGivesNothing() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    WeighingDialog form(db.database(), dialogs);
    QTimer::singleShot(0, &form, [&] {
        child<QPushButton>(form, "Button2")->click();
        form.onConfirmClicked();  // even called directly
        QVERIFY(form.isVisible());
        form.close();
    });
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QVERIFY(form.weightText().isEmpty());
}

// clang-format off
void TestWeighingDialog::closingHandsNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("title bar") << false;
    QTest::newRow("escape") << true;
}
// clang-format on

void TestWeighingDialog::closingHandsNothing() {
    QFETCH(bool, escape);
    TestDatabase db;
    ScriptedDialogs dialogs;
    WeighingDialog form(db.database(), dialogs);
    QTimer::singleShot(0, &form, [&] {
        if (escape)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            form.close();
    });
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QVERIFY(form.weightText().isEmpty());
}

void TestWeighingDialog::readThenConfirmHandsTheDisplay() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    WeighingDialog form(db.database(), dialogs);
    form.show();

    child<QPushButton>(form, "Button1")->click();
    QVERIFY(!child<QPushButton>(form, "Button1")->isEnabled());  // one reader per dialog
    QPointer<ScaleReader> reader = form.reader();
    QVERIFY(reader);
    QCOMPARE(child<QLabel>(form, "Label3")->text(), QStringLiteral("已连接"));
    QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
    {
        // A truck still rolling on: the weight is live but moves.
        FrameSender rolling(pty,
                            {weightframe::encode("+0123400"), weightframe::encode("+0124000")});
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(form, "Label2")->text(), QStringLiteral("动态"),
                                  patience);
        QCOMPARE(textColor(child<QLabel>(form, "Label1")), live);
        QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
        form.onConfirmClicked();
        QVERIFY(form.isVisible());
    }
    FrameSender settled(pty, {weightframe::encode("+0123400")});
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(form, "Button2")->isEnabled(), patience);
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("12.340"));
    QCOMPARE(child<QLabel>(form, "Label2")->text(), QStringLiteral("稳定"));
    QCOMPARE(textColor(child<QLabel>(form, "Label2")), live);
    QCOMPARE(textColor(child<QLabel>(form, "Label1")), live);
    QCOMPARE(child<QLabel>(form, "Label3")->text(), QStringLiteral("已连接"));

    child<QPushButton>(form, "Button2")->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.weightText(), QStringLiteral("12.340"));
    QCOMPARE(form.reader(), nullptr);
    QTRY_VERIFY(reader.isNull());
    QSerialPort again(pty.path());
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestWeighingDialog::closingWhileReadingStopsTheReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    auto form = std::make_unique<WeighingDialog>(db.database(), dialogs);
    form->show();
    child<QPushButton>(form, "Button1")->click();
    QPointer<ScaleReader> reader = form->reader();
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(form, "Label1")->text(), QStringLiteral("12.340"),
                              patience);

    QVERIFY(pty.write(weightframe::encode("+0005000")));  // may arrive during the close
    form->close();
    QVERIFY(form->weightText().isEmpty());
    QCOMPARE(form->reader(), nullptr);
    form.reset();  // the label goes while the reader may still deliver
    QTRY_VERIFY(reader.isNull());
}

void TestWeighingDialog::unpluggedIndicatorGreysTheWeight() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    auto pty = std::make_unique<PtyPair>();
    useSettings(db, pty->path());
    WeighingDialog form(db.database(), dialogs);
    form.show();
    child<QPushButton>(form, "Button1")->click();
    {
        FrameSender settled(*pty, {weightframe::encode("+0123400")});
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(form, "Button2")->isEnabled(), patience);
    }
    pty.reset();
    // The figure stays for the operator to see, but never as a live one.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>(form, "Button2")->isEnabled(), patience);
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(form, "Label3")->text() != QStringLiteral("已连接"),
                             patience);
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("12.340"));
    QVERIFY(textColor(child<QLabel>(form, "Label1")) != live);
    QCOMPARE(child<QLabel>(form, "Label2")->text(), QString());
    form.onConfirmClicked();
    QVERIFY(form.weightText().isEmpty());
    form.close();
    QVERIFY(form.weightText().isEmpty());
}

void TestWeighingDialog::absentPortSaysWhyAndGivesNothing() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    useSettings(db, QStringLiteral("/dev/no-such-scale-port"));
    WeighingDialog form(db.database(), dialogs);
    form.show();
    child<QPushButton>(form, "Button1")->click();
    QVERIFY(!child<QPushButton>(form, "Button1")->isEnabled());
    QVERIFY2(child<QLabel>(form, "Label3")
                 ->text()
                 .startsWith(QStringLiteral("串口 /dev/no-such-scale-port 无法打开：设备不存在")),
             qPrintable(child<QLabel>(form, "Label3")->text()));
    // The reader ended on its own and freed itself: closing must not touch it.
    QTRY_COMPARE_WITH_TIMEOUT(form.reader(), nullptr, patience);
    QVERIFY(child<QLabel>(form, "Label3")
                ->text()
                .startsWith(QStringLiteral("串口 /dev/no-such-scale-port")));
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("0.0"));
    QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
    form.onConfirmClicked();
    QVERIFY(form.isVisible());
    form.close();
    QVERIFY(form.weightText().isEmpty());
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestWeighingDialog::unreadableSettingsLeaveReadEnabled() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.inside(QStringLiteral("DROP TABLE tongxun"));
    WeighingDialog form(db.database(), dialogs);
    form.show();
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    QVERIFY(child<QPushButton>(form, "Button1")->isEnabled());
    QCOMPARE(form.reader(), nullptr);
    form.close();
    QVERIFY(form.weightText().isEmpty());
}

// clang-format off
void TestWeighingDialog::indicatorWordDecidesConfirm_data() {
    QTest::addColumn<QList<QByteArray>>("lines");  // model code 5, sent in turn
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("load");
    QTest::addColumn<bool>("confirmable");
    QTest::addColumn<QString>("link");
    // Readings 60 kg apart: the motion detector would call them moving; the indicator says not.
    QTest::newRow("stable, readings apart")
        << QList<QByteArray>{"ST,GS,+012340.0kg\r\n", "ST,GS,+012400.0kg\r\n"}
        << "" << "稳定" << true << "已连接";
    // Equal readings the motion detector would settle; the indicator says they move.
    QTest::newRow("moving, readings equal")
        << QList<QByteArray>{"US,GS,+012340.0kg\r\n"} << "12.340" << "动态" << false << "已连接";
    QTest::newRow("overload")
        << QList<QByteArray>{"OL,GS,+9999999kg\r\n"} << "超载/错误" << "超载" << false << "已连接";
    QTest::newRow("net")
        << QList<QByteArray>{"ST,NT,+012340.0kg\r\n"} << "12.340" << "稳定" << true
        << "已连接（仪表显示净重）";
}
// clang-format on

void TestWeighingDialog::indicatorWordDecidesConfirm() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, weight);
    QFETCH(QString, load);
    QFETCH(bool, confirmable);
    QFETCH(QString, link);
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path(), 5);
    WeighingDialog form(db.database(), dialogs);
    form.show();
    child<QPushButton>(form, "Button1")->click();
    FrameSender indicator(pty, lines);
    // Several passes, so that the motion detector would have had its say.
    int states = 0;
    connect(form.reader(), &ScaleReader::stateShown, &form, [&states] { ++states; });
    QTRY_VERIFY_WITH_TIMEOUT(states >= 4 && child<QLabel>(form, "Label2")->text() == load,
                             patience);
    if (!weight.isEmpty())
        QCOMPARE(child<QLabel>(form, "Label1")->text(), weight);
    QCOMPARE(child<QPushButton>(form, "Button2")->isEnabled(), confirmable);
    QCOMPARE(child<QLabel>(form, "Label3")->text(), link);
    if (confirmable) {
        const QString shown = child<QLabel>(form, "Label1")->text();
        child<QPushButton>(form, "Button2")->click();
        QCOMPARE(form.weightText(), shown);
    } else {
        form.onConfirmClicked();
        QVERIFY(form.weightText().isEmpty());
        form.close();
    }
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

QTEST_MAIN(TestWeighingDialog)
#include "tst_weighingdialog.moc"
