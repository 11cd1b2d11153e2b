/*
 * Checks the dialog that listens on a serial port and shows the raw bytes and the reading decoded
 * from them. A PtyPair takes the place of the scale: the dialog opens pty.path(), and whatever the
 * test passes to pty.write() arrives there as received data. The tests wait on the widgets with a
 * timeout, because data reach the dialog through the event loop. Each way of ending a capture is
 * followed by an attempt to open the port, to prove that it was released.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QTimer>
#include <QtTest>

#include "core/scale/framedecoder.h"
#include "forms/scale/scaletestdialog.h"
#include "ptypair.h"
#include "scripteddialogs.h"
#include "widgets.h"

namespace {

// Generous: the machines that run the tests are loaded.
constexpr int patience = 20000;

// Settings for 9600 baud, 8 data bits, no parity and one stop bit; only port and model differ
// between tests.
ScaleSettings settingsFor(const QString &port, int model) {
    ScaleSettings s;
    s.portName = port;
    s.baudRate = 9600;
    s.dataBits = QSerialPort::Data8;
    s.stopBits = QSerialPort::OneStop;
    s.parity = QSerialPort::NoParity;
    s.modelCode = model;
    s.unitText = QStringLiteral("公斤");
    return s;
}

// QSerialPort opens with exclusive access, so this succeeds only once the dialog has let go. The
// local port is closed again on return and doesn't get in the way of a later capture.
bool portIsFree(const QString &path) {
    QSerialPort port(path);
    return port.open(QIODevice::ReadOnly);
}

}  // namespace

class TestScaleTestDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsBytesAndReading_data();
    void showsBytesAndReading();
    void captureEndsAndFreesThePort();
};

// clang-format off
void TestScaleTestDialog::showsBytesAndReading_data() {
    // Per row: model code, bytes sent, the expected hex and text views, and the expected reading,
    // where "—" means that none is decoded.
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reading");
    // encode() puts the eight characters between 02 and 03 and adds "1F" (31 46 in hex). The text
    // view writes control bytes as <02> and <03>, and 12340 公斤 reads as 12.340.
    QTest::newRow("1") << 1 << weightframe::encode("+0123400")
        << "02 2B 30 31 32 33 34 30 30 31 46 03" << "<02>+01234001F<03>" << "12.340  稳定";
    // 19 bytes: the hex view breaks after 16, leaving 67 0D 0A for the second line. The text view
    // writes the line end as \r\n and then breaks the line as well.
    QTest::newRow("5") << 5 << QByteArray("US,GS,+012340.0kg\r\n")
        << "55 53 2C 47 53 2C 2B 30 31 32 33 34 30 2E 30 6B\n67 0D 0A"
        << "US,GS,+012340.0kg\\r\\n\n" << "12.340  动态";
    // What no format here reads is shown all the same: that is what the view is for.
    QTest::newRow("bytes of another format") << 4 << QByteArray("=0432100")
        << "3D 30 34 33 32 31 30 30" << "=0432100" << "—";
}
// clang-format on

void TestScaleTestDialog::showsBytesAndReading() {
    QFETCH(int, model);
    QFETCH(QByteArray, sent);
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QFETCH(QString, reading);
    PtyPair pty;
    ScriptedDialogs dialogs;
    ScaleTestDialog dialog(settingsFor(pty.path(), model), dialogs);
    dialog.setCaptureMs(10 * 60 * 1000);  // longer than any wait here
    dialog.show();
    QVERIFY(dialog.isCapturing());
    QVERIFY(!child<QPushButton>(dialog, "Button1")->isEnabled());

    // Sent once and read in one pass or in pieces: the views show it whole.
    QVERIFY(pty.write(sent.left(5)));
    // Waiting for the first five bytes to appear makes sure the frame is received in at least two
    // reads, so the views have to join the pieces.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPlainTextEdit>(dialog, "Memo1")->toPlainText().isEmpty(),
                             patience);
    QVERIFY(pty.write(sent.mid(5)));
    QTRY_COMPARE_WITH_TIMEOUT(child<QPlainTextEdit>(dialog, "Memo1")->toPlainText(), hex, patience);
    QCOMPARE(child<QPlainTextEdit>(dialog, "Memo2")->toPlainText(), text);
    if (reading != QStringLiteral("—")) {
        // A settled reading of format 1 needs three frames.
        QTimer sender;
        // Repeats the frame every 100 ms until the reading settles. The timer lives in this block
        // only, so nothing is sent after it.
        connect(&sender, &QTimer::timeout, &sender, [&] { pty.write(sent); });
        sender.start(100);
        QTRY_COMPARE_WITH_TIMEOUT(child<QLabel>(dialog, "Label1")->text(), reading, patience);
        QCOMPARE(child<QLabel>(dialog, "Label2")->text(), QStringLiteral("已连接"));
    } else {
        QCOMPARE(child<QLabel>(dialog, "Label1")->text(), reading);
    }

    dialog.stopCapture();
    QVERIFY(!dialog.isCapturing());
    QVERIFY(portIsFree(pty.path()));
    QVERIFY(child<QPushButton>(dialog, "Button1")->isEnabled());
    QVERIFY(child<QLabel>(dialog, "Label2")->text().startsWith(QStringLiteral("测试结束")));
    // The repeated frames may have been appended by now, so only the beginning is compared.
    QVERIFY(child<QPlainTextEdit>(dialog, "Memo1")->toPlainText().startsWith(hex));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// Covers the two other ways a capture ends: its time running out, and closing the dialog.
void TestScaleTestDialog::captureEndsAndFreesThePort() {
    PtyPair pty;
    ScriptedDialogs dialogs;
    auto dialog = std::make_unique<ScaleTestDialog>(settingsFor(pty.path(), 1), dialogs);
    QCOMPARE(dialog->captureMs(), ScaleTestDialog::defaultCaptureMs);
    // One millisecond lets the capture time out almost at once, with no data sent.
    dialog->setCaptureMs(1);
    dialog->show();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isCapturing(), patience);
    QVERIFY(portIsFree(pty.path()));

    // "重新测试" listens again, with what came before cleared; closing ends it.
    dialog->setCaptureMs(10 * 60 * 1000);
    // The limit was raised first, so this second capture can't time out while the test waits for
    // data.
    child<QPushButton>(*dialog, "Button1")->click();
    QVERIFY(dialog->isCapturing());
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_VERIFY_WITH_TIMEOUT(!child<QPlainTextEdit>(*dialog, "Memo1")->toPlainText().isEmpty(),
                             patience);
    child<QPushButton>(*dialog, "Button2")->click();  // "关闭"
    QVERIFY(!dialog->isVisible());
    // Checked without waiting: closing has to end the capture and release the port at once, while
    // the dialog object still exists.
    QVERIFY(!dialog->isCapturing());
    QVERIFY(portIsFree(pty.path()));
}

// Creates the QApplication, whose event loop support delivers the port data and the timers used
// above.
QTEST_MAIN(TestScaleTestDialog)
#include "tst_scaletestdialog.moc"
