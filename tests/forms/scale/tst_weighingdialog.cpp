#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/scale/framedecoder.h"
#include "forms/scale/weighingdialog.h"
#include "ptypair.h"
#include "scaleconfirm.h"
#include "scriptedclock.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

// The UPDATE has no WHERE clause, so it changes the rows tongxun already holds and adds none. With
// the unit at 公斤 a reading of 12340 is shown in tonnes, as 12.340.
void useSettings(TestDatabase &db, const QString &port, int model = 1) {
    db.inside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 型号代码 = ?, 单位 = '公斤'"),
              {port, model});
}

// Generous: the machines that run the tests are loaded.
constexpr int patience = 20000;

// The colour of a weight that may be believed. Tests for a greyed figure only check that the
// colour differs from this one, so the exact grey is free to change.
const QColor live(0x00, 0xFF, 0x00);

QColor textColor(const QLabel *label) {
    return label->palette().color(QPalette::WindowText);
}

// QSerialPort opens a port for exclusive use, so a reader still holding it makes this open fail.
// The local object closes the port again on return, and the check leaves nothing behind.
bool portIsFree(const QString &path) {
    QSerialPort port(path);
    return port.open(QIODevice::ReadOnly);
}

// A weighing dialog reading on scripted time, and the script that plays its line.
struct ScriptedWeighing {
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScriptedClock clock;
    ScaleScript script{clock};
    std::unique_ptr<WeighingDialog> form =
        std::make_unique<WeighingDialog>(db.database(), dialogs, clock);

    // "读取", on the indicator's line `pty`.
    void read(PtyPair &pty) {
        child<QPushButton>(*form, "Button1")->click();
        if (form->reader())
            script.follow(*form->reader(), pty);
    }
    QString text(const char *label) const { return child<QLabel>(*form, label)->text(); }
    bool confirmable() const { return child<QPushButton>(*form, "Button2")->isEnabled(); }
};

// The indicator on a thread of its own, so that it goes on sending while the window is busy:
// the frame set last, ten times a second.
class IndicatorThread {
public:
    // The thread keeps a reference to the pair, which must therefore outlive this object. It is
    // started in the constructor's body, when the mutex, the frame and the flags it uses are
    // already built.
    IndicatorThread(PtyPair &pty, const QByteArray &frame) : frame_(frame) {
        thread_ = std::thread([this, &pty] {
            while (!stop_) {
                // The frame is copied under the lock and written after the lock is released, so a
                // slow write to the port never holds up send().
                QByteArray current;
                {
                    const std::lock_guard lock(mutex_);
                    current = frame_;
                }
                pty.write(current);
                ++sent_;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its pace
            }
        });
    }
    // The flag has to be set before the join, or the loop would never end. The join may take the
    // rest of one 100 ms pause; without it, destroying a running std::thread ends the program.
    ~IndicatorThread() {
        stop_ = true;
        thread_.join();
    }
    void send(const QByteArray &frame) {
        const std::lock_guard lock(mutex_);
        frame_ = frame;
        sent_ = 0;
    }
    int sent() const { return sent_; }

private:
    std::mutex mutex_;
    QByteArray frame_;
    // Set by the test's thread and read by the sending one outside the mutex, hence atomic.
    std::atomic<bool> stop_ = false;
    std::atomic<int> sent_ = 0;
    std::thread thread_;
};

}  // namespace

// The class has no fields: each test builds its own database, scripted dialogs and port, so a
// failed test leaves nothing for the next. A slot ending in _data fills the rows for the test of
// the same name.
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
    void absentPortIsTriedAgain();
    void unreadableSettingsLeaveReadEnabled();
    void indicatorWordDecidesConfirm_data();
    void indicatorWordDecidesConfirm();
    void refusedReadingsAreNotOffered_data();
    void refusedReadingsAreNotOffered();
    void busyWindowNeverConfirmsAnOldWeight();
    void risingLoadRightAfterReadIsNeverSettled();
    void closingFreesThePortForTheNextDialog();
};

// Fixes the window as it looks before any button is pressed. The rectangles fit together: Label1
// ends at 15 + 392 = 407, where Label2 begins, and Label2 ends at 407 + 98 = 505, the right edge
// of Label3 (15 + 490).
void TestWeighingDialog::layout() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    WeighingDialog form(db.database(), dialogs);
    QCOMPARE(form.windowTitle(), QStringLiteral("过磅"));
    QCOMPARE(form.size(), QSize(520, 190));
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("0.0"));
    QCOMPARE(child<QLabel>(form, "Label1")->geometry(), QRect(15, 16, 392, 88));
    // pixelSize() is -1 for a font sized in points, so this also holds the font to a size in
    // pixels, which does not vary with the screen's resolution.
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
    // The timer fires once exec() has started its event loop, when the dialog is on screen.
    // Without the close() at the end exec() would not return.
    QTimer::singleShot(0, &form, [&] {
        // A click on a disabled button does nothing, so this alone would not reach the slot. The
        // direct call below shows that the slot checks the reading itself and does not lean on the
        // button's state.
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
    // Both ways out end in QDialog's reject(): Escape calls it directly, and close() reaches it
    // through the close event. That is why one expected result serves both rows.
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
    ScriptedWeighing w;
    WeighingDialog &form = *w.form;
    PtyPair pty;
    useSettings(w.db, pty.path());
    form.show();

    w.read(pty);
    QVERIFY(!child<QPushButton>(form, "Button1")->isEnabled());  // one reader per dialog
    QPointer<ScaleReader> reader = form.reader();
    QVERIFY(reader);
    QCOMPARE(child<QLabel>(form, "Label3")->text(), QStringLiteral("已连接"));
    QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
    // A truck still rolling on: the weight is live but moves.
    QVERIFY(
        w.script.sendingUntil({weightframe::encode("+0123400"), weightframe::encode("+0124000")},
                              [&] { return w.text("Label2") == QStringLiteral("动态"); }));
    QCOMPARE(textColor(child<QLabel>(form, "Label1")), live);
    QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
    form.onConfirmClicked();
    QVERIFY(form.isVisible());
    const QList<QByteArray> settled{weightframe::encode("+0123400")};
    QVERIFY(w.script.sendingUntil(settled, [&] { return w.confirmable(); }));
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("12.340"));
    QCOMPARE(child<QLabel>(form, "Label2")->text(), QStringLiteral("稳定"));
    QCOMPARE(textColor(child<QLabel>(form, "Label2")), live);
    QCOMPARE(textColor(child<QLabel>(form, "Label1")), live);
    QCOMPARE(child<QLabel>(form, "Label3")->text(), QStringLiteral("已连接"));

    QVERIFY(confirmOnScript(form, w.script, settled));
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.weightText(), QStringLiteral("12.340"));
    QCOMPARE(form.reader(), nullptr);
    QTRY_VERIFY(reader.isNull());
    QSerialPort again(pty.path());
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(w.dialogs.shown.size(), std::size_t(0));
}

void TestWeighingDialog::closingWhileReadingStopsTheReader() {
    ScriptedWeighing w;
    std::unique_ptr<WeighingDialog> &form = w.form;
    PtyPair pty;
    useSettings(w.db, pty.path());
    form->show();
    w.read(pty);
    QPointer<ScaleReader> reader = form->reader();
    QVERIFY(w.script.write(weightframe::encode("+0123400")));
    QVERIFY(w.script.silentUntil([&] { return w.text("Label1") == QStringLiteral("12.340"); }));

    QVERIFY(pty.write(weightframe::encode("+0005000")));  // may arrive during the close
    form->close();
    QVERIFY(form->weightText().isEmpty());
    QCOMPARE(form->reader(), nullptr);
    form.reset();  // the label goes while the reader may still deliver
    QTRY_VERIFY(reader.isNull());
}

void TestWeighingDialog::unpluggedIndicatorGreysTheWeight() {
    ScriptedWeighing w;
    WeighingDialog &form = *w.form;
    auto pty = std::make_unique<PtyPair>();
    useSettings(w.db, pty->path());
    form.show();
    w.read(*pty);
    QVERIFY(
        w.script.sendingUntil({weightframe::encode("+0123400")}, [&] { return w.confirmable(); }));
    pty.reset();
    // The figure stays for the operator to see, but never as a live one.
    QVERIFY(w.script.silentUntil([&] { return !w.confirmable(); }));
    QVERIFY(w.script.silentUntil([&] { return w.text("Label3") != QStringLiteral("已连接"); }));
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("12.340"));
    QVERIFY(textColor(child<QLabel>(form, "Label1")) != live);
    QCOMPARE(child<QLabel>(form, "Label2")->text(), QString());
    form.onConfirmClicked();
    QVERIFY(form.weightText().isEmpty());
    form.close();
    QVERIFY(form.weightText().isEmpty());
}

void TestWeighingDialog::absentPortIsTriedAgain() {
    // The indicator's cable is plugged in while the dialog is open: a link that appears later.
    ScriptedWeighing w;
    WeighingDialog &form = *w.form;
    PtyPair pty;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("scale"));
    useSettings(w.db, link);
    form.show();
    w.read(pty);
    QVERIFY(!child<QPushButton>(form, "Button1")->isEnabled());
    // What the reader found is its first state shown.
    QTRY_VERIFY2(
        w.text("Label3").startsWith(QStringLiteral("串口 %1 无法打开：设备不存在").arg(link)),
        qPrintable(w.text("Label3")));
    QVERIFY(w.script.silentUntil(
        [&] { return w.text("Label3").contains(QStringLiteral("每秒重试")); }));
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("0.0"));
    QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
    form.onConfirmClicked();
    QVERIFY(form.isVisible());

    QVERIFY(QFile::link(pty.path(), link));
    // Until the port opens again, what the indicator sends is purged: the script cannot wait
    // for the reader to take it.
    const QByteArray frame = weightframe::encode("+0123400");
    QVERIFY(w.script.until([&] { return w.text("Label1") == QStringLiteral("12.340"); },
                           [&] {
                               pty.write(frame);
                               w.script.advance(100);
                           }));
    QCOMPARE(child<QLabel>(form, "Label3")->text(), QStringLiteral("已连接"));
    w.script.follow(*form.reader(), pty);
    QVERIFY(confirmOnScript(form, w.script, {frame}));
    QCOMPARE(form.weightText(), QStringLiteral("12.340"));
    QVERIFY(portIsFree(pty.path()));
    QCOMPARE(w.dialogs.shown.size(), std::size_t(0));
}

void TestWeighingDialog::unreadableSettingsLeaveReadEnabled() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    // Without its table the settings query fails when "读取" is pressed. The dialog must report that
    // once, create no reader and leave the button enabled for another try.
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
    // Empty where the figure is not compared: with two weights taking turns, either may be on
    // display when the test looks.
    QTest::addColumn<QString>("weight");
    // Empty where no reading is expected to be accepted; the test then counts lines sent and does
    // not wait for states.
    QTest::addColumn<QString>("load");
    QTest::addColumn<bool>("confirmable");
    QTest::addColumn<QString>("link");
    // A line without a check that never says the same twice proves no reading: whatever the
    // indicator's word, nothing is shown.
    QTest::newRow("stable, readings apart")
        << QList<QByteArray>{"ST,GS,+012340.0kg\r\n", "ST,GS,+012400.0kg\r\n"}
        << "0.0" << "" << false << "已连接";
    // Readings 60 kg apart, each sent twice: the indicator says settled, the motion detector
    // does not.
    QTest::newRow("stable, readings moving")
        << QList<QByteArray>{"ST,GS,+012340.0kg\r\n", "ST,GS,+012340.0kg\r\n",
                             "ST,GS,+012400.0kg\r\n", "ST,GS,+012400.0kg\r\n"}
        << "" << "动态" << false << "已连接";
    // One line repeated gives the equal pair that a line without a check needs, and here the
    // indicator's word and the motion detector agree.
    QTest::newRow("stable, readings equal")
        << QList<QByteArray>{"ST,GS,+012340.0kg\r\n"} << "12.340" << "稳定" << true << "已连接";
    // Equal readings the motion detector would settle; the indicator says they move.
    QTest::newRow("moving, readings equal")
        << QList<QByteArray>{"US,GS,+012340.0kg\r\n"} << "12.340" << "动态" << false << "已连接";
    // The digits are not a weight here: the label shows fixed words in their place, and the status
    // line says why "确认" stays disabled.
    QTest::newRow("overload")
        << QList<QByteArray>{"OL,GS,+9999999kg\r\n"} << "超载/错误" << "超载" << false
        << "已连接：仪表超载或出错，不能写入磅单";
    // A net weight may be confirmed, but the status line has to tell the operator that it is one.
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
    ScriptedWeighing w;
    WeighingDialog &form = *w.form;
    PtyPair pty;
    useSettings(w.db, pty.path(), 5);
    form.show();
    w.read(pty);
    // Several passes, so that the motion detector would have had its say: 2 s of lines, and
    // for a load shown, four states.
    int sent = 0;
    int states = 0;
    connect(form.reader(), &ScaleReader::stateShown, &form, [&states] { ++states; });
    QVERIFY(w.script.until(
        [&] { return sent >= 20 && (load.isEmpty() || states >= 4) && w.text("Label2") == load; },
        [&] {
            w.script.write(lines[sent++ % lines.size()]);
            w.script.advance(100);
        }));
    if (!weight.isEmpty())
        QCOMPARE(child<QLabel>(form, "Label1")->text(), weight);
    QCOMPARE(child<QPushButton>(form, "Button2")->isEnabled(), confirmable);
    QCOMPARE(child<QLabel>(form, "Label3")->text(), link);
    if (confirmable) {
        const QString shown = child<QLabel>(form, "Label1")->text();
        QVERIFY(confirmOnScript(form, w.script, lines));
        QCOMPARE(form.weightText(), shown);
    } else {
        form.onConfirmClicked();
        QVERIFY(form.weightText().isEmpty());
        form.close();
    }
    QCOMPARE(w.dialogs.shown.size(), std::size_t(0));
}

// clang-format off
void TestWeighingDialog::refusedReadingsAreNotOffered_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("reason");
    // The frame holds 120 kg below zero, shown as -0.120. The operator may see a negative figure,
    // but never hand it on.
    QTest::newRow("negative") << 1 << weightframe::encode("-0001200") << "-0.120" << "负数读数，不能写入磅单";
    QTest::newRow("overload") << 1 << weightframe::encode("+OL    0") << "超载/错误" << "仪表超载或出错，不能写入磅单";
    QTest::newRow("bare OL line") << 5 << QByteArray("OL\r\n") << "超载/错误" << "仪表超载或出错，不能写入磅单";
}
// clang-format on

void TestWeighingDialog::refusedReadingsAreNotOffered() {
    QFETCH(int, model);
    QFETCH(QByteArray, frame);
    QFETCH(QString, weight);
    QFETCH(QString, reason);
    ScriptedWeighing w;
    WeighingDialog &form = *w.form;
    PtyPair pty;
    useSettings(w.db, pty.path(), model);
    form.show();
    w.read(pty);
    bool offered = false;
    int states = 0;
    connect(form.reader(), &ScaleReader::stateShown, &form, [&](const ScaleState &state) {
        offered = offered || state.confirmable();
        ++states;
    });
    // Long enough for a weight to settle: 1.5 s of readings.
    QVERIFY(
        w.script.sendingUntil({frame}, [&] { return states >= 5 && w.text("Label1") == weight; }));
    QVERIFY(w.script.sendingUntil(
        {frame}, [&] { return w.text("Label3") == QStringLiteral("已连接：") + reason; }));
    QVERIFY(!offered);
    QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
    QVERIFY(textColor(child<QLabel>(form, "Label1")) != live);
    form.onConfirmClicked();
    QVERIFY(form.isVisible());
    form.close();
    QVERIFY(form.weightText().isEmpty());
    QCOMPARE(w.dialogs.shown.size(), std::size_t(0));
}

// Guards against acting on a display that lags behind the indicator. The window sleeps while the
// load goes from 12.340 to zero, then presses "确认" at each chance while the backlog is read.
void TestWeighingDialog::busyWindowNeverConfirmsAnOldWeight() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    WeighingDialog form(db.database(), dialogs);
    form.show();
    child<QPushButton>(form, "Button1")->click();
    // It needs its own thread: a QTimer would stand still during the sleep below. Declared after
    // the port, it is joined before the port is closed.
    IndicatorThread indicator(pty, weightframe::encode("+0123400"));
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(form, "Button2")->isEnabled(), patience);

    // The truck drives off while the window is busy with something else for two seconds.
    indicator.send(weightframe::encode("+0000000"));
    // No events are handled during the sleep, so the labels keep the old weight while about twenty
    // zero frames (2 s at 100 ms) pile up unread.
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the busy window, not a wait
    // The display still says 12.340 settled; pressed now, and at every state the queued passes
    // bring, "确认" never hands it on.
    QPushButton *confirm = child<QPushButton>(form, "Button2");
    // Ends the wait on either outcome, the old weight handed over or zero on display, so a wrong
    // confirmation fails quickly. The checks after the wait tell the two apart.
    const auto tryConfirm = [&] {
        if (confirm->isEnabled())
            confirm->click();
        return form.weightText() == QStringLiteral("12.340") ||
               child<QLabel>(form, "Label1")->text() == QStringLiteral("0.000");
    };
    QVERIFY(QTest::qWaitFor(tryConfirm, patience));
    QVERIFY(form.weightText().isEmpty());
    QVERIFY(form.isVisible());
    QCOMPARE(child<QLabel>(form, "Label1")->text(), QStringLiteral("0.000"));
    form.close();
}

void TestWeighingDialog::risingLoadRightAfterReadIsNeverSettled() {
    // A truck driving on: 30 kg a second, ten frames a second, each 3 kg more.
    ScriptedWeighing w;
    WeighingDialog &form = *w.form;
    PtyPair pty;
    useSettings(w.db, pty.path());
    QList<QByteArray> rising;
    for (int kilograms = 10000; kilograms < 10300; kilograms += 3)
        rising << weightframe::encode("+" + QByteArray::number(kilograms).rightJustified(6, '0') +
                                      "0");
    form.show();
    w.read(pty);
    bool settled = false;
    int states = 0;
    connect(form.reader(), &ScaleReader::stateShown, &form, [&](const ScaleState &state) {
        settled = settled || state.stable;
        ++states;
    });
    // Passes over more than the 1.5 s the detector needs.
    QVERIFY(w.script.sendingUntil(rising, [&] { return states >= 6; }));
    QVERIFY(!settled);
    QCOMPARE(child<QLabel>(form, "Label2")->text(), QStringLiteral("动态"));
    QVERIFY(!child<QPushButton>(form, "Button2")->isEnabled());
    form.close();
}

void TestWeighingDialog::closingFreesThePortForTheNextDialog() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScriptedClock clock;
    ScaleScript script(clock);
    PtyPair pty;
    useSettings(db, pty.path());
    FrameSender indicator(pty, {weightframe::encode("+0123400")});
    for (int round = 0; round < 20; ++round) {
        WeighingDialog form(db.database(), dialogs, clock);
        form.show();
        child<QPushButton>(form, "Button1")->click();
        QCOMPARE(child<QLabel>(form, "Label3")->text(), QStringLiteral("已连接"));
        script.follow(*form.reader(), pty);
        if (round % 2 == 0)
            QVERIFY(script.silentUntil(
                [&] { return child<QLabel>(form, "Label1")->text() == QStringLiteral("12.340"); }));
        form.close();
        // Closed means let go: no pause, no reader left behind holding the port.
        QCOMPARE(form.reader(), nullptr);
        QVERIFY(portIsFree(pty.path()));
    }
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// QTEST_MAIN creates the QApplication that widgets need. The include after it brings in the moc
// code for a Q_OBJECT class defined in a .cpp file.
QTEST_MAIN(TestWeighingDialog)
#include "tst_weighingdialog.moc"
