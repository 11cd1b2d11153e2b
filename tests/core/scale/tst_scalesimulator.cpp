#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSerialPort>
#include <QtTest>
#include <bit>
#include <csignal>

#include "core/scale/framedecoder.h"
#include "core/scale/scalereader.h"
#include "simulatorreader.h"

// The indicator simulator, and the reader on the machine's own clock reading it as it paces
// itself.
class TestScaleSimulator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quittingWhileReadingFreesThePort();
    void simulatorPacedPausedAndOverloaded();
    void simulatorFlipsBits_data();
    void simulatorFlipsBits();
    void simulatorReportsTheRealLimit_data();
    void simulatorReportsTheRealLimit();
    void indicatorSayingMotionIsNeverSettled();
};

// Run in a child process: reads the simulator through a reader, then quits the application
// with the reader still running; the reader goes with its owner's scope, as a dialog's does.
static int quitProbe(int argc, char **argv) {
    QApplication app(argc, argv);
    const QString path = qEnvironmentVariable("SCALE_QUIT_PROBE");
    TestDatabase db;
    ScriptedDialogs dialogs;
    useSettings(db, path);
    QLabel display(QStringLiteral("0.0"));
    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (display.text() != QStringLiteral("0.0"))
            QCoreApplication::quit();  // mid-stream: the reader is still running
    });
    poll.start(10);
    QTimer::singleShot(5000, &app, &QCoreApplication::quit);
    const int code = app.exec();
    reader.reset();
    const bool free = portIsFree(path);
    std::printf("%s %s\n", qPrintable(display.text()), free ? "free" : "held");
    std::fflush(stdout);
    return code;
}

void TestScaleSimulator::quittingWhileReadingFreesThePort() {
    QProcess sim;
    sim.start(QStringLiteral(SCALE_SIM), {QStringLiteral("--weight"), QStringLiteral("12.34"),
                                          QStringLiteral("--rate"), QStringLiteral("20")});
    auto stopSim = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished();
    });
    QVERIFY(sim.waitForReadyRead(5000));
    const QString path = QString::fromLocal8Bit(sim.readLine()).trimmed();
    QVERIFY(path.startsWith(QStringLiteral("/dev/")));

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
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
    stopSim.dismiss();
}

void TestScaleSimulator::simulatorPacedPausedAndOverloaded() {
    QProcess sim;
    const QString path = startSimulator(
        sim, {QStringLiteral("--weight"), QStringLiteral("32.46"), QStringLiteral("--rate"),
              QStringLiteral("2"), QStringLiteral("--baud"), QStringLiteral("600")});
    auto stopSim = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished();
    });
    QVERIFY(path.startsWith(QStringLiteral("/dev/")));
    TestDatabase db;
    ScriptedDialogs dialogs;
    useSettings(db, path);
    QLabel display(QStringLiteral("0.0"));
    QList<ScaleState> shown;
    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs, &shown);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().stable, patience);
    QCOMPARE(display.text(), QStringLiteral("32.460"));

    // SIGUSR1 stops sending: the link goes stale; again, and it comes back.
    ::kill(pid_t(sim.processId()), SIGUSR1);
    QTRY_COMPARE_WITH_TIMEOUT(shown.last().statusText(), QStringLiteral("无数据"), patience);
    QVERIFY(!shown.last().fresh);
    ::kill(pid_t(sim.processId()), SIGUSR1);
    QTRY_VERIFY_WITH_TIMEOUT(shown.last().stable, patience);
    QCOMPARE(shown.last().statusText(), QStringLiteral("已连接"));
    for (const ScaleState &state : std::as_const(shown))
        QVERIFY2(state.text.isEmpty() || state.text == QStringLiteral("32.460"),
                 qPrintable(state.text));
    reader->requestInterruption();
    QTRY_VERIFY_WITH_TIMEOUT(reader->ended(), patience);

    QProcess overloaded;
    const QString overloadedPath = startSimulator(overloaded, {QStringLiteral("--overload")});
    auto stopOverloaded = qScopeGuard([&overloaded] {
        overloaded.kill();
        overloaded.waitForFinished();
    });
    useSettings(db, overloadedPath);
    reader = startReader(db, &display, dialogs, &shown);
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), QString::fromUtf16(weightframe::overloadText),
                              patience);
    QVERIFY(!shown.last().fresh);
    reader->requestInterruption();
    QTRY_VERIFY_WITH_TIMEOUT(reader->ended(), patience);
}

// clang-format off
void TestScaleSimulator::simulatorFlipsBits_data() {
    QTest::addColumn<QString>("noise");
    QTest::addColumn<int>("bitsFlipped");  // in every byte
    QTest::newRow("clean") << "0" << 0;
    QTest::newRow("every byte") << "1" << 1;
}
// clang-format on

void TestScaleSimulator::simulatorFlipsBits() {
    QFETCH(QString, noise);
    QFETCH(int, bitsFlipped);
    QProcess sim;
    const QString path = startSimulator(
        sim, {QStringLiteral("--noise"), noise, QStringLiteral("--rate"), QStringLiteral("50")});
    auto stopSim = qScopeGuard([&sim] {
        sim.kill();
        sim.waitForFinished();
    });
    QSerialPort port(path);
    QVERIFY(port.open(QIODevice::ReadOnly));
    QByteArray bytes;
    QVERIFY(QTest::qWaitFor(
        [&] {
            while (port.waitForReadyRead(10)) {
            }
            bytes += port.readAll();
            return bytes.size() >= 48;
        },
        patience));
    // The bytes follow the clean frame, read from some point in it.
    const QByteArray clean = weightframe::encode("+0123400");
    bool matched = false;
    for (qsizetype shift = 0; shift < clean.size() && !matched; ++shift) {
        matched = true;
        for (qsizetype i = 0; i < bytes.size() && matched; ++i) {
            const auto diff = uchar(bytes[i] ^ clean[(i + shift) % clean.size()]);
            matched = std::popcount(unsigned(diff)) == bitsFlipped;
        }
    }
    QVERIFY2(matched, bytes.toHex().constData());
}

// clang-format off
void TestScaleSimulator::simulatorReportsTheRealLimit_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("ramp overshoots") << QStringList{"--weight", "999.999", "--ramp"}
        << "--weight 999.999 is out of range: six digits with 0 decimals in kg carry at most 999.999 t, and 961.537 t with --ramp";
    QTest::newRow("exponent") << QStringList{"--weight", "1e3"}
        << "--weight 1e3 is out of range: six digits with 0 decimals in kg carry at most 999.999 t";
    QTest::newRow("tonnes, five decimals") << QStringList{"--weight", "-10", "--unit", "t", "--decimals", "5"}
        << "carry at most 9.99999 t";
}
// clang-format on

void TestScaleSimulator::simulatorReportsTheRealLimit() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QProcess sim;
    sim.start(QStringLiteral(SCALE_SIM), args);
    QVERIFY(sim.waitForFinished(patience));
    QCOMPARE(sim.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(sim.readAllStandardError());
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY(sim.readAllStandardOutput().isEmpty());
}

void TestScaleSimulator::indicatorSayingMotionIsNeverSettled() {
    // The indicator's word beats the readings: equal weights that it calls moving stay moving.
    ReaderOnSimulator r(5, QStringLiteral("公斤"), {QStringLiteral("--motion")});
    QVERIFY(r.reader);
    // Passes of several readings each: enough for the motion detector to settle many times.
    const auto freshStates = [&r] {
        return std::count_if(r.shown.begin(), r.shown.end(),
                             [](const ScaleState &s) { return s.fresh; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(freshStates() >= 4, patience);
    for (const ScaleState &state : std::as_const(r.shown)) {
        QVERIFY(!state.stable);
        QVERIFY(state.text.isEmpty() || state.text == QStringLiteral("12.340"));
    }
    QCOMPARE(r.shown.last().loadText(), QStringLiteral("动态"));
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsSet("SCALE_QUIT_PROBE"))
        return quitProbe(argc, argv);
    QApplication app(argc, argv);
    TestScaleSimulator test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scalesimulator.moc"
