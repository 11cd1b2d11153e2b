#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "core/scale/framedecoder.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "forms/scale/weighingdialog.h"
#include "ptypair.h"
#include "scaleconfirm.h"
#include "scriptedclock.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(9, 0, 0));
}

// A weight confirmed in the weighing dialog lands in the selected weight cell of the ticket.
class TestWeighing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void weigh_data();
    void weigh();
    void otherColumnsOpenNothing();
    void weightGoesToTheTicketItWasReadFor_data();
    void weightGoesToTheTicketItWasReadFor();
    void doubtfulWeightsAskFirst_data();
    void doubtfulWeightsAskFirst();

private:
    // Presses the cell button of `field` and answers the dialog with `answer`.
    bool weighInto(RegisterWindow &form, const QString &field,
                   const std::function<void(WeighingDialog &)> &answer) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        const int row = std::max(form.tickets().currentRow(), 0);
        child<DBGrid>(form, "DBGrid1")
            ->setCurrentIndex(model->index(row, model->columnOfField(field)));
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<WeighingDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = true;
            QCOMPARE(dialog->parentWidget(), &form);  // the window that asked owns it
            answer(*dialog);
        });
        Q_EMIT child<DBGrid>(form, "DBGrid1")->editButtonClicked();
        return opened;
    }
    // The indicator on the pty sends `frame`, on scripted time, until the dialog's "确认" has
    // taken it.
    void confirmSettled(WeighingDialog &dialog, const QByteArray &frame) {
        QVERIFY(confirmFromScale(dialog, *pty, {frame}, steady));
    }
    void useScale(int model) {
        db->outside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 型号代码 = ?, 单位 = '公斤'"),
                    {pty->path(), model});
    }
    QString cell(RegisterWindow &form, const QString &field) {
        return form.tickets().text(form.tickets().requireField(field));
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<PtyPair> pty;
    ScriptedDialogs dialogs;
    ScriptedClock steady;
    Clock clock;
};

void TestWeighing::init() {
    db.reset();
    db = std::make_unique<TestDatabase>();
    pty = std::make_unique<PtyPair>();
    useScale(1);
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
    clock.setSteady(steady);
}

// clang-format off
void TestWeighing::weigh_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("frame");  // what the indicator sends; empty: confirm at once
    QTest::addColumn<bool>("confirm");     // false: closed by the title bar
    QTest::addColumn<QString>("weight");
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("capitals");

    // Stored: 毛重 30, 皮重 empty.
    const QByteArray weight12340 = weightframe::encode("+0123400");
    // With 30 stored as gross, a tare of 12.34 leaves a net weight of 30 - 12.34 = 17.66, which
    // the capitals spell out.
    QTest::newRow("12.340 into tare") << "皮重" << weight12340 << true << "12.34" << "17.66" << "壹拾柒点陆陆";
    QTest::newRow("gross, no tare yet") << "毛重" << weightframe::encode("+0085000") << true << "8.5" << "" << "";
    QTest::newRow("confirm before reading") << "皮重" << QByteArray() << true << "" << "" << "";
    // The frame is never sent here: being non-empty, it just makes weigh() click Button1 before it
    // closes the dialog.
    QTest::newRow("closed by the title bar") << "皮重" << weight12340 << false << "" << "" << "";
}
// clang-format on

void TestWeighing::weigh() {
    QFETCH(QString, field);
    QFETCH(QByteArray, frame);
    QFETCH(bool, confirm);
    QFETCH(QString, weight);
    QFETCH(QString, net);
    QFETCH(QString, capitals);
    db->addTicket(QStringLiteral("20251213070000001"), {{QStringLiteral("毛重"), 30}});
    RegisterWindow form(db->database(), dialogs, clock);
    QVERIFY(weighInto(form, field, [&](WeighingDialog &dialog) {
        QCOMPARE(child<QLabel>(dialog, "Label1")->text(), QStringLiteral("0.0"));
        // No frame clicks Button2 alone, no confirmation clicks Button1 alone; otherwise the frame
        // is sent until it is taken. The first two yield no weight, so the dialog may still need
        // closing below.
        if (frame.isEmpty() || !confirm) {
            if (!frame.isEmpty())
                child<QPushButton>(dialog, "Button1")->click();
            if (confirm)
                child<QPushButton>(dialog, "Button2")->click();
        } else {
            confirmSettled(dialog, frame);
        }
        if (dialog.isVisible())
            dialog.reject();  // the title bar; or "确认" had no weight to give
    }));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    if (weight.isEmpty()) {
        QCOMPARE(form.tickets().state(), Query::State::Browse);
        QCOMPARE(cell(form, QStringLiteral("皮重")), QString());
        return;
    }
    QCOMPARE(cell(form, field), weight);
    QCOMPARE(cell(form, field + QStringLiteral("日期")), QStringLiteral("2025-12-13 09:00:00"));
    QCOMPARE(cell(form, QStringLiteral("净重")), net);
    QCOMPARE(cell(form, QStringLiteral("大写")), capitals);
}

void TestWeighing::otherColumnsOpenNothing() {
    db->addTicket(QStringLiteral("20251213070000001"));
    RegisterWindow form(db->database(), dialogs, clock);
    // Rejecting matters if a dialog does open: the test then fails instead of hanging in the modal
    // loop.
    QVERIFY(
        !weighInto(form, QStringLiteral("备注"), [](WeighingDialog &dialog) { dialog.reject(); }));
}

// clang-format off
void TestWeighing::weightGoesToTheTicketItWasReadFor_data() {
    QTest::addColumn<bool>("newRow");   // Down on the last row starts a ticket first
    QTest::addColumn<bool>("dropRow");  // the row leaves the list while the dialog is open
    QTest::addColumn<QStringList>("gross");  // 毛重 of each row afterwards
    QTest::addColumn<int>("messages");

    QTest::newRow("stored ticket") << false << false << QStringList{"32.46"} << 0;
    QTest::newRow("new ticket") << true << false << QStringList{"28.75", "32.46"} << 0;
    // Cancelling takes the added row away, so the 32.46 has no ticket to go to: one message, and
    // the stored 28.75 is not overwritten in its place.
    QTest::newRow("new ticket gone") << true << true << QStringList{"28.75"} << 1;
}
// clang-format on

void TestWeighing::weightGoesToTheTicketItWasReadFor() {
    QFETCH(bool, newRow);
    QFETCH(bool, dropRow);
    QFETCH(QStringList, gross);
    QFETCH(int, messages);
    db->addTicket(QStringLiteral("20251213070000001"), {{QStringLiteral("毛重"), 28.75}});
    RegisterWindow form(db->database(), dialogs, clock);
    form.show();
    form.activateWindow();
    // Real focus is needed because the dialog taking it away from the grid is part of the test,
    // and a widget has focus only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    DBGrid *grid = child<DBGrid>(form, "DBGrid1");
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    if (newRow)
        QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(form.tickets().rowCount(), newRow ? 2 : 1);
    QueryModel *model = grid->queryModel();
    grid->setCurrentIndex(
        model->index(form.tickets().currentRow(), model->columnOfField(QStringLiteral("毛重"))));

    bool opened = false;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<WeighingDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        // The dialog holds the focus now; whatever the grid does about that has run.
        QTRY_VERIFY(!grid->hasFocus());
        // Runs what the focus change may have queued before the row is dropped, so the cancel
        // comes after the grid's own reaction.
        QCoreApplication::processEvents();
        if (dropRow)
            form.tickets().cancel();
        confirmSettled(*dialog, weightframe::encode("+0324600"));
        if (dialog->isVisible())
            dialog->reject();  // never leave the test waiting on a modal dialog
    });
    QTest::keyClick(grid, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(opened);

    // Reads the gross weight of all rows, not of the current one, so that a weight written to the
    // wrong ticket shows up.
    QStringList stored;
    for (int row = 0; row < form.tickets().rowCount(); ++row)
        stored << form.tickets()
                      .valueAt(row, form.tickets().requireField(QStringLiteral("毛重")))
                      .asText();
    QCOMPARE(stored, gross);
    QCOMPARE(dialogs.count(QStringLiteral("message")), messages);
}

// clang-format off
void TestWeighing::doubtfulWeightsAskFirst_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("field");       // weighed into
    QTest::addColumn<QVariant>("other");      // the ticket's other weight, stored
    QTest::addColumn<QString>("question");    // empty: none asked
    QTest::addColumn<QString>("written");     // on Yes

    const QVariant none;
    QTest::newRow("empty scale into tare") << 1 << weightframe::encode("+0000000") << "皮重" << QVariant(30) << "称重为 0.000 吨，是否写入皮重？" << "0";
    // 0.050 t asks and 0.100 t in the next case does not, so the limit lies above 0.05 and 0.1
    // itself passes.
    QTest::newRow("below the floor") << 1 << weightframe::encode("+0000500") << "毛重" << none << "称重为 0.050 吨，是否写入毛重？" << "0.05";
    QTest::newRow("at the floor") << 1 << weightframe::encode("+0001000") << "毛重" << none << "" << "0.1";
    QTest::newRow("gross below the tare") << 1 << weightframe::encode("+0123400") << "毛重" << QVariant(20) << "毛重小于皮重，是否继续？" << "12.34";
    // The same comparison from the other side: the new tare 12.34 exceeds the stored gross 10. In
    // the next case 12.34 stays under 30 and nothing is asked.
    QTest::newRow("tare above the gross") << 1 << weightframe::encode("+0123400") << "皮重" << QVariant(10) << "毛重小于皮重，是否继续？" << "12.34";
    QTest::newRow("tare below the gross") << 1 << weightframe::encode("+0123400") << "皮重" << QVariant(30) << "" << "12.34";
    // The weight itself is unremarkable, 12340.0 kg giving 12.34 t; the question comes from the
    // indicator reporting a net value.
    QTest::newRow("net on the indicator") << 5 << QByteArray("ST,NT,+012340.0kg\r\n") << "毛重" << none << "仪表显示的是净重（已去皮），是否写入毛重？" << "12.34";
}
// clang-format on

void TestWeighing::doubtfulWeightsAskFirst() {
    QFETCH(int, model);
    QFETCH(QByteArray, frame);
    QFETCH(QString, field);
    QFETCH(QVariant, other);
    QFETCH(QString, question);
    QFETCH(QString, written);
    useScale(model);
    const QString otherField =
        field == QStringLiteral("毛重") ? QStringLiteral("皮重") : QStringLiteral("毛重");
    // Each answer starts from its own database, so Yes meets the same stored ticket as No. The
    // form is local to the pass and gone before the next one replaces the database.
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        db = std::make_unique<TestDatabase>();
        useScale(model);
        dialogs = ScriptedDialogs();
        dialogs.buttons = {answer};
        db->addTicket(QStringLiteral("20251213070000001"), {{otherField, other}});
        RegisterWindow form(db->database(), dialogs, clock);
        QVERIFY(
            weighInto(form, field, [&](WeighingDialog &dialog) { confirmSettled(dialog, frame); }));
        if (question.isEmpty()) {
            QCOMPARE(dialogs.count(QStringLiteral("message")), 0);
            QCOMPARE(cell(form, field), written);
            break;
        }
        QCOMPARE(dialogs.texts(QStringLiteral("message")), QStringList{question});
        if (answer == Answer::No) {
            // Nothing written, the row not even put in edit.
            QCOMPARE(cell(form, field), QString());
            QCOMPARE(form.tickets().state(), Query::State::Browse);
            QVERIFY(!form.tickets().hasPendingChanges());
        } else {
            QCOMPARE(cell(form, field), written);
        }
    }
}

QTEST_MAIN(TestWeighing)
#include "tst_weighing.moc"
