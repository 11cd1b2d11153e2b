/*
 * Drives the weighing dialog as an operator would, by clicking read and confirm or by closing it,
 * and checks the text it hands back. The settings row names the port, a click on read starts a
 * reader held in the global scaleReader, and frames written to the pseudo-terminal come back as
 * label text. Confirming hands over what the label shows; closing leaves weightText empty. Tests
 * that start a reader also check that scaleReader is cleared, because the global outlives the form
 * and would carry over into the next test.
 */
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QTimer>
#include <QtTest>

#include "forms/scale/dibang_unit.h"
#include "forms/scale/framedecoder.h"
#include "ptypair.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {

void useSettings(TestDatabase &db, const QString &port) {
    // There is no WHERE clause, so whatever rows exist get these values. The unit 公斤 makes the
    // decoder divide by 1000 and keep three decimals, which the expected texts below depend on.
    db.inside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 型号代码 = 1, 单位 = '公斤'"), {port});
}

}  // namespace

class TestDibangForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void confirmBeforeReadHandsZero();
    void closingHandsNothing_data();
    void closingHandsNothing();
    void readThenConfirmHandsTheDisplay();
    void closingWhileReadingStopsTheReader();
    void absentPortLeavesZeroWithoutMessage();
    void unreadableSettingsLeaveReadEnabled();
};

void TestDibangForm::layout() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    Tdibang_Form form(db.dataModule(), dialogs);
    QCOMPARE(form.windowTitle(), QStringLiteral("过磅"));
    QCOMPARE(form.size(), QSize(420, 162));
    QCOMPARE(form.Label1->text(), QStringLiteral("0.0"));
    QCOMPARE(form.Label1->geometry(), QRect(15, 16, 392, 88));
    QCOMPARE(form.Label1->font().pixelSize(), 67);
    QCOMPARE(form.Label1->palette().color(QPalette::WindowText), QColor(Qt::green));
    QCOMPARE(form.Label1->palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(form.Button1->text(), QStringLiteral("读取"));
    QCOMPARE(form.Button1->geometry(), QRect(96, 120, 75, 25));
    QCOMPARE(form.Button2->text(), QStringLiteral("确认"));
    QCOMPARE(form.Button2->geometry(), QRect(264, 120, 75, 25));
    // Empty means nothing was confirmed, which a caller can tell apart from a confirmed "0.0".
    QVERIFY(form.weightText.isEmpty());
}

void TestDibangForm::confirmBeforeReadHandsZero() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    Tdibang_Form form(db.dataModule(), dialogs);
    // exec() blocks, so the click is queued first and runs once the dialog's own event loop has
    // started.
    QTimer::singleShot(0, form.Button2, &QPushButton::click);
    QCOMPARE(form.exec(), int(QDialog::Accepted));
    QCOMPARE(form.weightText, QStringLiteral("0.0"));
    QVERIFY(!form.isVisible());
}

// clang-format off
void TestDibangForm::closingHandsNothing_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("title bar") << false;
    QTest::newRow("escape") << true;
}
// clang-format on

void TestDibangForm::closingHandsNothing() {
    QFETCH(bool, escape);
    TestDatabase db;
    ScriptedDialogs dialogs;
    Tdibang_Form form(db.dataModule(), dialogs);
    QTimer::singleShot(0, &form, [&] {
        if (escape)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            form.close();
    });
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QVERIFY(form.weightText.isEmpty());
}

void TestDibangForm::readThenConfirmHandsTheDisplay() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    Tdibang_Form form(db.dataModule(), dialogs);
    form.show();

    form.Button1->click();
    QVERIFY(!form.Button1->isEnabled());  // one reader per dialog
    // The reader frees itself, so a QPointer is used to see later whether it is gone; a plain
    // pointer would dangle.
    QPointer<TMyThread> reader = scaleReader;
    QVERIFY(reader);
    // Sign +, digits 012340, no decimal places: 12340, divided by 1000 for 公斤, gives 12.340.
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(form.Label1->text(), QStringLiteral("12.340"), 1500);

    form.Button2->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.weightText, QStringLiteral("12.340"));
    // The global is cleared before click() returns, while the thread object may take a little
    // longer to go, hence the waiting check that follows.
    QCOMPARE(scaleReader, nullptr);
    QTRY_VERIFY(reader.isNull());
    // QSerialPort opens a port exclusively, so a second open works only after the reader has let
    // go of it.
    QSerialPort again(pty.path());
    QVERIFY(again.open(QIODevice::ReadOnly));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestDibangForm::closingWhileReadingStopsTheReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    auto form = std::make_unique<Tdibang_Form>(db.dataModule(), dialogs);
    form->show();
    form->Button1->click();
    QPointer<TMyThread> reader = scaleReader;
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(form->Label1->text(), QStringLiteral("12.340"), 1500);

    QVERIFY(pty.write(weightframe::encode("+0005000")));  // may arrive during the close
    form->close();
    QVERIFY(form->weightText.isEmpty());
    QCOMPARE(scaleReader, nullptr);
    form.reset();  // the label goes while the reader may still deliver
    QTRY_VERIFY(reader.isNull());
}

void TestDibangForm::absentPortLeavesZeroWithoutMessage() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    useSettings(db, QStringLiteral("/dev/no-such-scale-port"));
    Tdibang_Form form(db.dataModule(), dialogs);
    form.show();
    form.Button1->click();
    // An absent port is not reported at the click: the button is disabled just as it is for a
    // working one.
    QVERIFY(!form.Button1->isEnabled());
    // The reader ended on its own and cleared scaleReader: closing must not touch it.
    QTRY_COMPARE(scaleReader, nullptr);
    QCOMPARE(form.Label1->text(), QStringLiteral("0.0"));
    form.Button2->click();
    QCOMPARE(form.weightText, QStringLiteral("0.0"));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestDibangForm::unreadableSettingsLeaveReadEnabled() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    // Without the table the reader's constructor throws, so no reader exists and the button must
    // stay usable for another try.
    db.inside(QStringLiteral("DROP TABLE tongxun"));
    Tdibang_Form form(db.dataModule(), dialogs);
    form.show();
    form.Button1->click();
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    QVERIFY(form.Button1->isEnabled());
    QCOMPARE(scaleReader, nullptr);
    form.close();
    QVERIFY(form.weightText.isEmpty());
}

QTEST_MAIN(TestDibangForm)
#include "tst_dibangform.moc"
