#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include "core/clock.h"
#include "core/scale/framedecoder.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "forms/scale/liveweightpanel.h"
#include "forms/scale/scalesettingsdialog.h"
#include "forms/scale/weighingdialog.h"
#include "ptypair.h"
#include "scaleconfirm.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QString number = QStringLiteral("20251213070000001");
const QString plate = QStringLiteral("冀A12345");
// Generous: the machines that run the tests are loaded.
constexpr int patience = 30000;
}  // namespace

// The live weight on the register, read from a real pseudo-terminal, and "过磅" (F3), which
// writes it into the current ticket without the weighing dialog.
class TestLiveWeight : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void weighsGrossThenTare();
    void weighingDialogNeedsAnEmptyScaleToo();
    void refusesWhatIsNoSettledWeight_data();
    void refusesWhatIsNoSettledWeight();
    void questionAnsweredNoWritesNothing_data();
    void questionAnsweredNoWritesNothing();
    void weighingDialogTakesThePortAndGivesItBack();
    void noPortNoPanel();

private:
    RegisterWindow &openForm() {
        form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->show();
        form->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(form.get())); }();
        grid()->setFocus();
        return *form;
    }
    DBGrid *grid() { return child<DBGrid>(form, "DBGrid1"); }
    LiveWeightPanel *panel() { return child<LiveWeightPanel>(form, "LiveWeightPanel"); }
    QString shown() { return child<QLabel>(form, "LiveWeightLabel")->text(); }
    QString status() { return child<QStatusBar>(form, "StatusBar1")->currentMessage(); }
    QString cell(const QString &field) {
        return form->tickets().text(form->tickets().requireField(field));
    }
    void pressF3() { QTest::keyClick(grid(), Qt::Key_F3); }
    // Presses F3 once the panel shows `weight` settled, until `field` holds it (on a loaded
    // machine the weight may be a pass old when the key is pressed, and is refused then).
    bool weighInto(const QString &field, const QString &weight) {
        return QTest::qWaitFor(
            [&] {
                if (shown() == weight && panel()->stateNow().confirmable())
                    pressF3();
                return !cell(field).isEmpty();
            },
            patience);
    }

    // A ticket of today with a plate and the given columns.
    void addTicket(QVariantMap columns = {}) {
        columns.insert(QStringLiteral("车号"), plate);
        db->addTicket(number, columns);
    }
    // Lets the indicator send `frame` until the panel shows it as a live reading.
    bool showLive(const QByteArray &frame, const QString &weight) {
        FrameSender indicator(*pty, {frame});
        return QTest::qWaitFor([&] { return shown() == weight && panel()->stateNow().fresh; },
                               patience);
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<RegisterWindow> form;
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestLiveWeight::init() {
    db = std::make_unique<TestDatabase>();
    pty = std::make_unique<PtyPair>();
    db->outside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 型号代码 = 1, 单位 = '公斤'"),
                {pty->path()});
    dialogs = ScriptedDialogs();
    clock.setFixed(QDateTime(QDate(2025, 12, 13), QTime(9, 0, 0)));
}

void TestLiveWeight::cleanup() {
    form.reset();
    pty.reset();
    db.reset();
}

void TestLiveWeight::weighsGrossThenTare() {
    addTicket();
    openForm();
    QVERIFY(panel()->isVisible());
    QCOMPARE(child<QPushButton>(form, "WeighButton")->toolTip(), QStringLiteral("过磅 (F3)"));
    {
        FrameSender indicator(*pty, {weightframe::encode("+0324600")});
        QVERIFY(weighInto(QStringLiteral("毛重"), QStringLiteral("32.460")));
    }
    QCOMPARE(cell(QStringLiteral("毛重")), QStringLiteral("32.46"));
    QCOMPARE(cell(QStringLiteral("毛重日期")), QStringLiteral("2025-12-13 09:00:00"));
    QCOMPARE(cell(QStringLiteral("皮重")), QString());
    QCOMPARE(status(), QStringLiteral("磅单 %1：毛重 32.460 吨已写入").arg(number));
    {
        // F3 again with the truck still on: its gross is no tare.
        FrameSender indicator(*pty, {weightframe::encode("+0324600")});
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (panel()->stateNow().confirmable())
                    pressF3();
                return status() == QStringLiteral("秤未回零：请等车辆下磅后再过磅");
            },
            patience));
    }
    QCOMPARE(cell(QStringLiteral("皮重")), QString());
    QCOMPARE(cell(QStringLiteral("毛重")), QStringLiteral("32.46"));
    // The truck leaves, the deck reads zero, and it comes back empty.
    QVERIFY(showLive(weightframe::encode("+0000000"), QStringLiteral("0.000")));
    {
        FrameSender indicator(*pty, {weightframe::encode("+0123400")});
        QVERIFY(weighInto(QStringLiteral("皮重"), QStringLiteral("12.340")));
    }
    QCOMPARE(cell(QStringLiteral("毛重")), QStringLiteral("32.46"));
    QCOMPARE(cell(QStringLiteral("皮重")), QStringLiteral("12.34"));
    QCOMPARE(cell(QStringLiteral("净重")), QStringLiteral("20.12"));
    QVERIFY(dialogs.shown.empty());
    // Saved, the log says both came from the scale.
    QVERIFY(form->ticketRegister().save());
    QCOMPARE(db->outside(QStringLiteral("SELECT group_concat(来源) FROM guobang_log")),
             QVariantList{QStringLiteral("秤,秤")});
}

void TestLiveWeight::weighingDialogNeedsAnEmptyScaleToo() {
    addTicket();
    openForm();
    {
        FrameSender indicator(*pty, {weightframe::encode("+0324600")});
        QVERIFY(weighInto(QStringLiteral("毛重"), QStringLiteral("32.460")));
    }
    QueryModel *model = grid()->queryModel();
    grid()->setCurrentIndex(model->index(0, model->columnOfField(QStringLiteral("皮重"))));
    const auto confirmTare = [&](const QByteArray &frame) {
        bool confirmed = false;
        QTimer::singleShot(0, this, [&] {
            if (auto *dialog = qobject_cast<WeighingDialog *>(QApplication::activeModalWidget()))
                confirmed = confirmFromScale(*dialog, *pty, {frame});
        });
        Q_EMIT grid()->editButtonClicked();
        return confirmed;
    };
    // The dialog's reader sees the same truck: 确认 writes nothing.
    QVERIFY(confirmTare(weightframe::encode("+0324600")));
    QCOMPARE(cell(QStringLiteral("皮重")), QString());
    QCOMPARE(status(), QStringLiteral("秤未回零：请等车辆下磅后再过磅"));
    // An empty deck seen by the panel counts for the dialog as well.
    QVERIFY(showLive(weightframe::encode("+0000000"), QStringLiteral("0.000")));
    QVERIFY(confirmTare(weightframe::encode("+0123400")));
    QCOMPARE(cell(QStringLiteral("皮重")), QStringLiteral("12.34"));
    QVERIFY(dialogs.shown.empty());
}

// clang-format off
void TestLiveWeight::refusesWhatIsNoSettledWeight_data() {
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QString>("showing");   // the panel shows this first
    QTest::addColumn<bool>("silence");      // then the indicator stops sending
    QTest::addColumn<QString>("said");      // the status bar begins with it

    QTest::newRow("moving") << QList<QByteArray>{weightframe::encode("+0100000"), weightframe::encode("+0140000")}
                            << "动态" << false << "未过磅：秤未稳定（动态）";
    QTest::newRow("negative") << QList<QByteArray>{weightframe::encode("-0005000")}
                              << "-0.500" << false << "未过磅：负数读数";
    QTest::newRow("stale") << QList<QByteArray>{weightframe::encode("+0324600")}
                           << "32.460" << true << "未过磅：";
}
// clang-format on

void TestLiveWeight::refusesWhatIsNoSettledWeight() {
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QString, showing);
    QFETCH(bool, silence);
    QFETCH(QString, said);
    addTicket();
    openForm();
    {
        FrameSender indicator(*pty, frames);
        QTRY_VERIFY_WITH_TIMEOUT(
            shown() == showing || child<QLabel>(form, "LiveLoadLabel")->text() == showing,
            patience);
        if (!silence) {
            // Whenever it is pressed (a loaded machine may see the reading stale at times).
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             pressF3();
                             return status().startsWith(said);
                         },
                         patience),
                     qPrintable(status()));
        }
    }
    if (silence) {
        QTRY_VERIFY_WITH_TIMEOUT(!panel()->stateNow().fresh, patience);
        pressF3();
        QVERIFY2(status().startsWith(said), qPrintable(status()));
    }
    QCOMPARE(cell(QStringLiteral("毛重")), QString());
    QCOMPARE(form->tickets().state(), Query::State::Browse);
    QVERIFY(!form->ticketRegister().hasUnsavedWork());
    QVERIFY(dialogs.shown.empty());
}

// clang-format off
void TestLiveWeight::questionAnsweredNoWritesNothing_data() {
    QTest::addColumn<QVariant>("tare");     // the ticket's stored tare, or none
    QTest::addColumn<QByteArray>("frame");  // what the indicator sends
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("said");  // in the status bar
    // The truck's tare is in, the gross comes out lighter.
    QTest::newRow("gross below tare") << QVariant(20) << weightframe::encode("+0123400")
        << QStringLiteral("毛重小于皮重，是否继续？")
        << QStringLiteral("未过磅：毛重 12.340 吨没有写入");
    // An empty scale, F3 pressed by mistake.
    QTest::newRow("zero") << QVariant() << weightframe::encode("+0000000")
        << QStringLiteral("称重为 0.000 吨，是否写入毛重？")
        << QStringLiteral("未过磅：毛重 0.000 吨没有写入");
}
// clang-format on

void TestLiveWeight::questionAnsweredNoWritesNothing() {
    QFETCH(QVariant, tare);
    QFETCH(QByteArray, frame);
    QFETCH(QString, question);
    QFETCH(QString, said);
    addTicket(tare.isValid() ? QVariantMap{{QStringLiteral("皮重"), tare}} : QVariantMap{});
    dialogs.buttons = {Answer::No};
    openForm();
    FrameSender indicator(*pty, {frame});
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (panel()->stateNow().confirmable())
                pressF3();
            return !dialogs.shown.empty();
        },
        patience));
    QCOMPARE(dialogs.texts(QStringLiteral("message")), QStringList{question});
    QCOMPARE(status(), said);
    QCOMPARE(cell(QStringLiteral("毛重")), QString());
    QCOMPARE(form->tickets().state(), Query::State::Browse);
    QVERIFY(!form->ticketRegister().hasUnsavedWork());
}

void TestLiveWeight::weighingDialogTakesThePortAndGivesItBack() {
    addTicket();
    openForm();
    FrameSender indicator(*pty, {weightframe::encode("+0324600")});
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral("32.460"), patience);
    QVERIFY(panel()->reader());
    QueryModel *model = grid()->queryModel();
    grid()->setCurrentIndex(model->index(0, model->columnOfField(QStringLiteral("毛重"))));

    bool opened = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<WeighingDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        // The panel has let the port go: the dialog's reader gets it and reads the weight.
        QVERIFY(panel()->isPaused());
        QVERIFY(!panel()->reader());
        child<QPushButton>(dialog, "Button1")->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            child<QLabel>(dialog, "Label1")->text() == QStringLiteral("32.460") &&
                child<QLabel>(dialog, "Label3")->text() == QStringLiteral("已连接"),
            patience);
        dialog->reject();
    });
    Q_EMIT grid()->editButtonClicked();
    QVERIFY(opened);
    // Closed, the panel reads again.
    QVERIFY(!panel()->isPaused());
    QVERIFY(panel()->reader());
    QTRY_VERIFY_WITH_TIMEOUT(
        panel()->stateNow().fresh &&
            child<QLabel>(form, "LiveLinkLabel")->text() == QStringLiteral("已连接"),
        patience);

    // "设置通讯" pauses it too, and the panel follows the settings saved there: no port, no
    // panel.
    opened = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<ScaleSettingsDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        QVERIFY(!panel()->reader());
        db->outside(QStringLiteral("UPDATE tongxun SET 端口 = ''"));
        dialog->reject();
    });
    child<QPushButton>(form, "Button13")->click();  // 设置通讯
    QVERIFY(opened);
    QVERIFY(panel()->isHidden());
    QVERIFY(!panel()->reader());
}

void TestLiveWeight::noPortNoPanel() {
    db->outside(QStringLiteral("UPDATE tongxun SET 端口 = NULL"));
    db->addTicket(number);
    openForm();
    QVERIFY(panel()->isHidden());
    QVERIFY(!panel()->reader());
    pressF3();
    QCOMPARE(status(), QStringLiteral("未过磅：没有在读取地磅（请在“设置通讯”中设置串口）"));
    QCOMPARE(cell(QStringLiteral("毛重")), QString());
}

QTEST_MAIN(TestLiveWeight)
#include "tst_liveweight.moc"
