/*
 * Exercises the background reader that polls a serial port and puts decoded weights into a display
 * object. useSettings writes the port, line codes, model and unit into the database, startReader
 * builds a self-freeing reader from them, and frames then go in through the pseudo-terminal. As
 * the reader works in its own thread, the tests wait with QTRY macros and watch it through a
 * QPointer. One test needs a real application quit, so the program starts itself again as a child,
 * and main picks the role from an environment variable.
 */
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "data/errors.h"
#include "forms/scale/framedecoder.h"
#include "forms/scale/mythread.h"
#include "ptypair.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {

void useSettings(TestDatabase &db, const QString &port, int model = 1,
                 const QString &unit = QStringLiteral("公斤")) {
    // Stop bits and parity are stored as codes, where 0 means one stop bit and no parity, while
    // data bits are stored as the number itself. The default model 1 is the one whose frames get
    // decoded in these tests.
    db.inside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 波特率 = 9600, 载波位 = 8, 停止位 = 0, "
                             "校验位 = 0, 型号代码 = ?, 单位 = ?"),
              {port, model, unit});
}

bool portIsFree(const QString &path) {
    QSerialPort port(path);
    // A port is exclusive to one opener, so this succeeds only when no reader holds it; the local
    // object closes it again on return.
    return port.open(QIODevice::ReadOnly);
}

// Starts a self-freeing reader as the weighing dialog does.
QPointer<TMyThread> startReader(TestDatabase &db, QObject *display, Dialogs &dialogs) {
    auto *reader = new TMyThread(true, display, db.dataModule(), dialogs);
    // Set before start(), because a reader whose port cannot be opened ends at once and could
    // otherwise finish before it is told to free itself. Callers must not delete it.
    reader->setAutoDelete(true);
    reader->start();
    return reader;
}

}  // namespace

class TestScaleReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codesMapToPortSettings();
    void frameReachesDisplay_data();
    void frameReachesDisplay();
    void badBytesEndThePassNotTheReader();
    void wrongModelShowsMessageOnceAndEnds();
    void noSettingsRowIdlesUntilStopped();
    void unopenablePortEndsAtOnce_data();
    void unopenablePortEndsAtOnce();
    void vanishingPortDoesNotEndTheReader();
    void unreadableSettingsCreateNoReader();
    void displayMayGoFirst();
    void stopAllEndsEveryReader();
    void quittingWhileReadingFreesThePort();
};

void TestScaleReader::codesMapToPortSettings() {
    QCOMPARE(TMyThread::stopBitsFromCode(0), QSerialPort::OneStop);
    QCOMPARE(TMyThread::stopBitsFromCode(2), QSerialPort::TwoStop);
    QCOMPARE(TMyThread::stopBitsFromCode(256), QSerialPort::OneStop);  // low eight bits
    // An unknown code gives an empty result, not a default that would open the port with the wrong
    // settings.
    QVERIFY(!TMyThread::stopBitsFromCode(3));
#ifdef Q_OS_WIN
    QCOMPARE(TMyThread::stopBitsFromCode(1), QSerialPort::OneAndHalfStop);
#else
    QVERIFY(!TMyThread::stopBitsFromCode(1));  // the platform has no one and a half
#endif
    QCOMPARE(TMyThread::parityFromCode(0), QSerialPort::NoParity);
    QCOMPARE(TMyThread::parityFromCode(1), QSerialPort::OddParity);
    QCOMPARE(TMyThread::parityFromCode(2), QSerialPort::EvenParity);
    QCOMPARE(TMyThread::parityFromCode(3), QSerialPort::MarkParity);
    QCOMPARE(TMyThread::parityFromCode(4), QSerialPort::SpaceParity);
    // 258 is 0x102; its low byte, 2, is the code for even parity.
    QCOMPARE(TMyThread::parityFromCode(258), QSerialPort::EvenParity);
    QVERIFY(!TMyThread::parityFromCode(5));
    QCOMPARE(TMyThread::dataBitsFromCode(8), QSerialPort::Data8);
    QCOMPARE(TMyThread::dataBitsFromCode(7), QSerialPort::Data7);
    QVERIFY(!TMyThread::dataBitsFromCode(9));
}

// clang-format off
void TestScaleReader::frameReachesDisplay_data() {
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kilograms") << QStringLiteral("公斤") << QStringLiteral("12.340");
    QTest::newRow("tonnes") << QStringLiteral("吨") << QStringLiteral("12340");
}
// clang-format on

void TestScaleReader::frameReachesDisplay() {
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path(), 1, unit);
    QLabel display(QStringLiteral("0.0"));

    QPointer<TMyThread> reader = startReader(db, &display, dialogs);
    QCOMPARE(reader->portStatus(), TMyThread::PortStatus::Open);
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    // Within two passes of 500 ms.
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), expected, 1500);

    // A newer frame replaces it; frames queued since the last pass do not pile up.
    QVERIFY(pty.write(weightframe::encode("-0005000")));
    // Digits 000500 with a minus and no decimal places: -500 as it stands, -0.500 after the
    // division by 1000.
    QTRY_COMPARE_WITH_TIMEOUT(
        display.text(),
        unit == QStringLiteral("公斤") ? QStringLiteral("-0.500") : QStringLiteral("-500"), 1500);

    // This is only a request and the thread ends in its own time, so the test waits for the object
    // to go before it tries the port.
    reader->requestInterruption();
    QTRY_VERIFY(reader.isNull());
    QVERIFY(portIsFree(pty.path()));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestScaleReader::badBytesEndThePassNotTheReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    QLabel display(QStringLiteral("0.0"));
    QPointer<TMyThread> reader = startReader(db, &display, dialogs);

    QVERIFY(pty.write(QByteArray("\xff\x13junk") + weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), QStringLiteral("12.340"), 1500);

    // The tail of a frame and a frame cut short: no weight, the display keeps its text.
    QVERIFY(pty.write(QByteArray("3400B6\x03\x02+01")));
    // Longer than two passes of 500 ms, so the reader has had its chance to misread the fragments
    // before the text is checked.
    QTest::qWait(1200);
    QCOMPARE(display.text(), QStringLiteral("12.340"));
    QVERIFY(reader && reader->isRunning());

    // Several frames in one buffer: the first.
    QVERIFY(pty.write(weightframe::encode("+0050000") + weightframe::encode("+0090000")));
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), QStringLiteral("5.000"), 1500);

    reader->requestInterruption();
    QTRY_VERIFY(reader.isNull());
}

void TestScaleReader::wrongModelShowsMessageOnceAndEnds() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path(), 2);
    QLabel display(QStringLiteral("0.0"));
    QPointer<TMyThread> reader = startReader(db, &display, dialogs);

    // Nothing arrives: no message.
    QTest::qWait(1200);
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    QVERIFY(reader);

    // The first bytes bring out the mismatch: one message, then the reader ends by itself without
    // an interruption request.
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_VERIFY(reader.isNull());
    QCOMPARE(dialogs.texts(QStringLiteral("plain")),
             QStringList{QStringLiteral("输入型号不正确！")});
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(display.text(), QStringLiteral("0.0"));
    QVERIFY(portIsFree(pty.path()));
}

void TestScaleReader::noSettingsRowIdlesUntilStopped() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    // An empty table is not the same as a missing one: here the reader is created and idles, while
    // a missing table makes its constructor throw.
    db.inside(QStringLiteral("DELETE FROM tongxun"));
    QLabel display(QStringLiteral("untouched"));
    QPointer<TMyThread> reader = startReader(db, &display, dialogs);
    QCOMPARE(reader->portStatus(), TMyThread::PortStatus::NoSettings);

    QTest::qWait(1200);
    QVERIFY(reader && reader->isRunning());
    QCOMPARE(display.text(), QStringLiteral("untouched"));

    reader->requestInterruption();
    QTRY_VERIFY(reader.isNull());
    QCOMPARE(display.text(), QStringLiteral("untouched"));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// clang-format off
void TestScaleReader::unopenablePortEndsAtOnce_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("absent") << QStringLiteral("/dev/no-such-scale-port");
    QTest::newRow("empty") << QString();
    QTest::newRow("not a device") << QStringLiteral("/");
}
// clang-format on

void TestScaleReader::unopenablePortEndsAtOnce() {
    QFETCH(QString, port);
    TestDatabase db;
    ScriptedDialogs dialogs;
    useSettings(db, port);
    QLabel display(QStringLiteral("0.0"));
    QPointer<TMyThread> reader = startReader(db, &display, dialogs);
    // Must be read before the wait below, as the object is gone after it.
    QCOMPARE(reader->portStatus(), TMyThread::PortStatus::NotOpened);
    QTRY_VERIFY_WITH_TIMEOUT(reader.isNull(), 400);  // before its first pass would be due
    QCOMPARE(display.text(), QStringLiteral("0.0"));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestScaleReader::vanishingPortDoesNotEndTheReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    auto pty = std::make_unique<PtyPair>();
    useSettings(db, pty->path());
    QLabel display(QStringLiteral("0.0"));
    QPointer<TMyThread> reader = startReader(db, &display, dialogs);
    QVERIFY(pty->write(weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), QStringLiteral("12.340"), 1500);

    pty.reset();  // the indicator's side goes away
    QTest::qWait(1200);
    // A dead line counts as silence: the reader keeps running, and the last weight stays on
    // display until someone asks the reader to stop.
    QVERIFY(reader && reader->isRunning());
    QCOMPARE(display.text(), QStringLiteral("12.340"));

    reader->requestInterruption();
    QTRY_VERIFY(reader.isNull());
}

void TestScaleReader::unreadableSettingsCreateNoReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.inside(QStringLiteral("ALTER TABLE tongxun DROP COLUMN 单位"));
    QLabel display;
    // The exception leaves the constructor, so there is no thread to stop and no object to free.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, TMyThread(true, &display, db.dataModule(), dialogs));
    db.inside(QStringLiteral("DROP TABLE tongxun"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, TMyThread(true, &display, db.dataModule(), dialogs));
}

void TestScaleReader::displayMayGoFirst() {
    // The dialog's label may be gone before the reader's last delivery.
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    auto display = std::make_unique<QLabel>(QStringLiteral("0.0"));
    QPointer<TMyThread> reader = startReader(db, display.get(), dialogs);
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(display->text(), QStringLiteral("12.340"), 1500);
    display.reset();
    // The weight from this frame has no display left to go to; the reader must drop it rather than
    // touch the freed label.
    QVERIFY(pty.write(weightframe::encode("+0005000")));
    QTest::qWait(1200);
    reader->requestInterruption();
    QTRY_VERIFY(reader.isNull());
}

void TestScaleReader::stopAllEndsEveryReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    QLabel display(QStringLiteral("0.0"));
    QPointer<TMyThread> reader = startReader(db, &display, dialogs);
    // Set by hand because no dialog is involved; stopAll() has to clear it.
    scaleReader = reader;
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), QStringLiteral("12.340"), 1500);

    // A pass about to deliver while the UI thread stops everything.
    QVERIFY(pty.write(weightframe::encode("+0005000")));
    TMyThread::stopAll();
    // Plain checks without a wait: stopAll() may return only once the reader is deleted and its
    // port closed.
    QVERIFY(reader.isNull());
    QCOMPARE(scaleReader, nullptr);
    QVERIFY(portIsFree(pty.path()));
}

// Run in a child process: reads the simulator through a reader, then quits the application
// with the reader still running.
static int quitProbe(int argc, char **argv) {
    QApplication app(argc, argv);
    const QString path = qEnvironmentVariable("SCALE_QUIT_PROBE");
    TestDatabase db;
    ScriptedDialogs dialogs;
    useSettings(db, path);
    QLabel display(QStringLiteral("0.0"));
    startReader(db, &display, dialogs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (display.text() != QStringLiteral("0.0"))
            QCoreApplication::quit();  // mid-stream: the reader is still running
    });
    poll.start(10);
    // Upper limit in case no weight arrives; the output then starts with "0.0" and the parent's
    // comparison fails, instead of the child hanging.
    QTimer::singleShot(5000, &app, &QCoreApplication::quit);
    const int code = app.exec();
    // Asked right after exec() returns, with no wait, so quitting itself must have stopped the
    // reader and closed the port. The database, dialogs and display handed to the reader are still
    // alive at this point.
    const bool free = portIsFree(path);
    std::printf("%s %s\n", qPrintable(display.text()), free ? "free" : "held");
    std::fflush(stdout);
    return code;
}

void TestScaleReader::quittingWhileReadingFreesThePort() {
    QProcess sim;
    sim.start(QStringLiteral(SCALE_SIM), {QStringLiteral("--weight"), QStringLiteral("12.34"),
                                          QStringLiteral("--rate"), QStringLiteral("20")});
    // QVERIFY returns from the function on failure, so this guard is what keeps the simulator from
    // being left running.
    auto stopSim = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished();
    });
    QVERIFY(sim.waitForReadyRead(5000));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY(path.startsWith(QStringLiteral("/dev/")));

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable does two jobs: its presence makes main() run quitProbe(), and its value is the
    // port to read.
    env.insert(QStringLiteral("SCALE_QUIT_PROBE"), path);
    probe.setProcessEnvironment(env);
    probe.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(probe.waitForFinished(15000));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(probe.readAllStandardOutput()).trimmed(),
             QStringLiteral("12.340 free"));

    // The simulator ends cleanly on SIGTERM.
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    // The process has ended by now, so the guard has nothing left to kill.
    stopSim.dismiss();
}

int main(int argc, char **argv) {
    // Checked before the QApplication below is made, since a process may hold one at a time and
    // quitProbe() makes its own. QTEST_MAIN leaves no room for this choice, hence the handwritten
    // main().
    if (qEnvironmentVariableIsSet("SCALE_QUIT_PROBE"))
        return quitProbe(argc, argv);
    QApplication app(argc, argv);
    TestScaleReader test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scalereader.moc"
