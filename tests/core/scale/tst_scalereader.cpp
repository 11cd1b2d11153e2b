#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <bit>
#include <csignal>
#include <thread>

#include "core/scale/framedecoder.h"
#include "core/scale/scalereader.h"
#include "data/errors.h"
#include "indicatorframes.h"
#include "ptypair.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {

void useSettings(TestDatabase &db, const QString &port, int model = 1,
                 const QString &unit = QStringLiteral("公斤")) {
    db.inside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 波特率 = 9600, 载波位 = 8, 停止位 = 0, "
                             "校验位 = 0, 型号代码 = ?, 单位 = ?"),
              {port, model, unit});
}

bool portIsFree(const QString &path) {
    QSerialPort port(path);
    return port.open(QIODevice::ReadOnly);
}

// Starts a reader as the weighing dialog does; every state it shows is kept in `shown` when
// given, and every byte it took from the port in `echoed`.
std::unique_ptr<ScaleReader> startReader(TestDatabase &db, QLabel *display, Dialogs &dialogs,
                                         QList<ScaleState> *shown = nullptr,
                                         QByteArray *echoed = nullptr) {
    auto reader = std::make_unique<ScaleReader>(readScaleSettings(db.database()), dialogs);
    if (echoed) {
        reader->setEchoBytes(true);
        QObject::connect(reader.get(), &ScaleReader::bytesReceived, reader.get(),
                         [echoed](const QByteArray &bytes) { echoed->append(bytes); });
    }
    // As the weighing dialog shows the weight: the label goes with its connection.
    QObject::connect(reader.get(), &ScaleReader::stateShown, display,
                     [display](const ScaleState &state) {
                         if (!state.text.isEmpty())
                             display->setText(state.text);
                     });
    if (shown)
        QObject::connect(reader.get(), &ScaleReader::stateShown, reader.get(),
                         [shown](const ScaleState &state) { shown->append(state); });
    reader->start();
    return reader;
}

// Generous: the machines that run the tests are loaded.
constexpr int patience = 20000;

// A reader started on a new pseudo-terminal; it is stopped, and gone, when this goes.
struct ReaderOnPty {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    QLabel display{QStringLiteral("0.0")};
    QList<ScaleState> shown;
    std::unique_ptr<ScaleReader> reader;

    ReaderOnPty() {
        useSettings(db, pty.path());
        reader = startReader(db, &display, dialogs, &shown);
    }
    const ScaleState &last() const { return shown.last(); }
    bool settled() const { return !shown.isEmpty() && last().stable; }
};

// Plays an indicator on a slow line (300 baud: a frame takes about 400 ms) that starts a frame
// every 600 ms, so that the reader's passes cut most frames in two. Frames come closer together
// than the motion detector's longest gap (a second) by a margin that a loaded machine's
// scheduling cannot eat; a frame a second would sit exactly on that limit.
class PacedIndicator {
public:
    PacedIndicator(PtyPair &pty, QByteArray frame)
        : thread_([this, &pty, frame = std::move(frame)] {
              using namespace std::chrono;
              auto next = steady_clock::now();
              while (!stop_) {
                  for (const char c : frame) {
                      pty.write(QByteArrayView(&c, 1));
                      std::this_thread::sleep_for(milliseconds(33));
                  }
                  ++framesSent;
                  next += milliseconds(600);
                  while (!stop_ && steady_clock::now() < next)
                      std::this_thread::sleep_for(milliseconds(20));
              }
          }) {}
    ~PacedIndicator() {
        stop_ = true;
        thread_.join();
    }

    std::atomic<int> framesSent{0};

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

class TestScaleReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codesMapToPortSettings();
    void toleranceComesFromTheSettings_data();
    void toleranceComesFromTheSettings();
    void frameReachesDisplay_data();
    void frameReachesDisplay();
    void badBytesEndThePassNotTheReader();
    void wrongModelShowsMessageOnceAndEnds_data();
    void wrongModelShowsMessageOnceAndEnds();
    void noSettingsRowIdlesUntilStopped();
    void unopenablePortEndsAtOnce_data();
    void unopenablePortEndsAtOnce();
    void slowLineNeverShowsAWrongWeight();
    void overloadFrameIsNoWeight();
    void bareBytesShowButCannotBeConfirmed();
    void unpluggedPortIsReopened();
    void unreadableSettingsCreateNoReader();
    void displayMayGoFirst();
    void lettingTheReaderGoFreesThePort();
    void quittingWhileReadingFreesThePort();
    void simulatorPacedPausedAndOverloaded();
    void simulatorFlipsBits_data();
    void simulatorFlipsBits();
    void simulatorReportsTheRealLimit_data();
    void simulatorReportsTheRealLimit();
    void simulatorFormatsReachTheDisplay_data();
    void simulatorFormatsReachTheDisplay();
    void indicatorSayingMotionIsNeverSettled();
    void noisyLineOffersOnlyTheSentWeight_data();
    void noisyLineOffersOnlyTheSentWeight();
};

void TestScaleReader::codesMapToPortSettings() {
    QCOMPARE(ScaleSettings::stopBitsFromCode(0), QSerialPort::OneStop);
    QCOMPARE(ScaleSettings::stopBitsFromCode(2), QSerialPort::TwoStop);
    QCOMPARE(ScaleSettings::stopBitsFromCode(256), QSerialPort::OneStop);  // low eight bits
    QVERIFY(!ScaleSettings::stopBitsFromCode(3));
#ifdef Q_OS_WIN
    QCOMPARE(ScaleSettings::stopBitsFromCode(1), QSerialPort::OneAndHalfStop);
#else
    QVERIFY(!ScaleSettings::stopBitsFromCode(1));  // the platform has no one and a half
#endif
    QCOMPARE(ScaleSettings::parityFromCode(0), QSerialPort::NoParity);
    QCOMPARE(ScaleSettings::parityFromCode(1), QSerialPort::OddParity);
    QCOMPARE(ScaleSettings::parityFromCode(2), QSerialPort::EvenParity);
    QCOMPARE(ScaleSettings::parityFromCode(3), QSerialPort::MarkParity);
    QCOMPARE(ScaleSettings::parityFromCode(4), QSerialPort::SpaceParity);
    QCOMPARE(ScaleSettings::parityFromCode(258), QSerialPort::EvenParity);
    QVERIFY(!ScaleSettings::parityFromCode(5));
    QCOMPARE(ScaleSettings::dataBitsFromCode(8), QSerialPort::Data8);
    QCOMPARE(ScaleSettings::dataBitsFromCode(7), QSerialPort::Data7);
    QVERIFY(!ScaleSettings::dataBitsFromCode(9));
}

// clang-format off
void TestScaleReader::toleranceComesFromTheSettings_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<double>("floorTonnes");
    QTest::newRow("new file") << QString() << 20.0 << 0.1;
    QTest::newRow("set") << "UPDATE tongxun SET 允差 = 50.5" << 50.5 << 0.1;
    QTest::newRow("empty") << "UPDATE tongxun SET 允差 = NULL" << 20.0 << 0.1;
    QTest::newRow("older file") << "ALTER TABLE tongxun DROP COLUMN 允差" << 20.0 << 0.1;
    QTest::newRow("floor set") << "UPDATE tongxun SET 下限 = 0.25" << 20.0 << 0.25;
    QTest::newRow("floor empty") << "UPDATE tongxun SET 下限 = NULL" << 20.0 << 0.1;
    QTest::newRow("file without a floor") << "ALTER TABLE tongxun DROP COLUMN 下限" << 20.0 << 0.1;
}
// clang-format on

void TestScaleReader::toleranceComesFromTheSettings() {
    QFETCH(QString, change);
    QFETCH(double, tolerance);
    QFETCH(double, floorTonnes);
    TestDatabase db;
    ScriptedDialogs dialogs;
    useSettings(db, QString());
    if (!change.isEmpty())
        db.inside(change);
    const std::optional<ScaleSettings> settings = readScaleSettings(db.database());
    QVERIFY(settings);
    QCOMPARE(settings->floorTonnes, floorTonnes);
    ScaleReader reader(settings, dialogs);
    QCOMPARE(reader.toleranceKg(), tolerance);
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

    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs);
    QCOMPARE(reader->portStatus(), ScaleReader::PortStatus::Open);
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    // Within two passes of 500 ms.
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), expected, patience);

    // A newer frame replaces it; frames queued since the last pass do not pile up.
    QVERIFY(pty.write(weightframe::encode("-0005000")));
    QTRY_COMPARE_WITH_TIMEOUT(
        display.text(),
        unit == QStringLiteral("公斤") ? QStringLiteral("-0.500") : QStringLiteral("-500"),
        patience);

    reader->requestInterruption();
    QTRY_VERIFY(reader->ended());
    QVERIFY(portIsFree(pty.path()));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestScaleReader::badBytesEndThePassNotTheReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    QLabel display(QStringLiteral("0.0"));
    QByteArray echoed;
    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs, nullptr, &echoed);

    const QByteArray first = QByteArray("\xff\x13junk") + weightframe::encode("+0123400");
    QVERIFY(pty.write(first));
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), QStringLiteral("12.340"), patience);

    // The tail of a frame and a frame cut short: no weight, the display keeps its text. Once
    // the reader has taken every byte, it has decoded them too.
    const QByteArray cut("3400B6\x03\x02+01");
    QVERIFY(pty.write(cut));
    QTRY_COMPARE_WITH_TIMEOUT(echoed, first + cut, patience);
    QCOMPARE(reader->stateNow().text, QStringLiteral("12.340"));
    QCoreApplication::processEvents();
    QCOMPARE(display.text(), QStringLiteral("12.340"));
    QVERIFY(reader && reader->isRunning());

    // Several frames in one buffer: the newest (the frame cut short before them never
    // completes).
    QVERIFY(pty.write(weightframe::encode("+0050000") + weightframe::encode("+0090000")));
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), QStringLiteral("9.000"), patience);

    reader->requestInterruption();
    QTRY_VERIFY(reader->ended());
}

// clang-format off
void TestScaleReader::wrongModelShowsMessageOnceAndEnds_data() {
    QTest::addColumn<int>("model");
    QTest::newRow("empty, read as 0") << 0;
    QTest::newRow("beyond the formats") << 6;
}
// clang-format on

void TestScaleReader::wrongModelShowsMessageOnceAndEnds() {
    QFETCH(int, model);
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path(), model);
    QLabel display(QStringLiteral("0.0"));
    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs);

    // Nothing arrives: no message. An indicator that is not sending yet is silent for a while;
    // this plays two of the reader's passes of that silence (no state to wait on: nothing
    // happens).
    QTest::qWait(1200);
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    QVERIFY(reader);

    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_VERIFY(reader->ended());
    QCOMPARE(dialogs.texts(QStringLiteral("plain")),
             QStringList{QStringLiteral("输入型号不正确！")});
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(display.text(), QStringLiteral("0.0"));
    QVERIFY(portIsFree(pty.path()));
}

void TestScaleReader::noSettingsRowIdlesUntilStopped() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.inside(QStringLiteral("DELETE FROM tongxun"));
    QLabel display(QStringLiteral("untouched"));
    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs);
    QCOMPARE(reader->portStatus(), ScaleReader::PortStatus::NoSettings);

    // Idling has no state to wait on: the reader is left alone for two of its passes.
    QTest::qWait(1200);
    QVERIFY(reader && reader->isRunning());
    QCOMPARE(display.text(), QStringLiteral("untouched"));

    reader->requestInterruption();
    QTRY_VERIFY(reader->ended());
    QCOMPARE(display.text(), QStringLiteral("untouched"));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// clang-format off
void TestScaleReader::unopenablePortEndsAtOnce_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("reason");
    QTest::newRow("absent") << QStringLiteral("/dev/no-such-scale-port") << QStringLiteral("设备不存在");
    QTest::newRow("empty") << QString() << QStringLiteral("未设置端口名");
    QTest::newRow("not a device") << QStringLiteral("/") << QString();
}
// clang-format on

void TestScaleReader::unopenablePortEndsAtOnce() {
    QFETCH(QString, port);
    TestDatabase db;
    ScriptedDialogs dialogs;
    QFETCH(QString, reason);
    useSettings(db, port);
    QLabel display(QStringLiteral("0.0"));
    QList<ScaleState> shown;
    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs, &shown);
    QCOMPARE(reader->portStatus(), ScaleReader::PortStatus::NotOpened);
    QCOMPARE(reader->state().link, ScaleState::Link::CannotOpen);
    const QString status = reader->state().statusText();
    QVERIFY2(status.startsWith(QStringLiteral("串口 %1 无法打开：%2").arg(port, reason)),
             qPrintable(status));
    // An idle reader would run until stopped: this one ends by itself.
    QTRY_VERIFY_WITH_TIMEOUT(reader->ended(), patience);
    QCOMPARE(display.text(), QStringLiteral("0.0"));
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last().statusText(), status);
    QVERIFY(!shown.last().fresh);
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestScaleReader::slowLineNeverShowsAWrongWeight() {
    ReaderOnPty r;
    int framesWhenStable = -1;
    {
        PacedIndicator indicator(r.pty, weightframe::encode("+0123400"));
        QTRY_VERIFY_WITH_TIMEOUT(r.settled(), patience);
        framesWhenStable = indicator.framesSent;
    }
    // Three equal frames settle the weight; fewer cannot have.
    QVERIFY2(framesWhenStable >= 3, qPrintable(QString::number(framesWhenStable)));
    QCOMPARE(r.reader->toleranceKg(), MotionDetector::defaultToleranceKg);
    for (const ScaleState &state : std::as_const(r.shown)) {
        QVERIFY2(state.text.isEmpty() || state.text == QStringLiteral("12.340"),
                 qPrintable(state.text));
        QVERIFY(!state.stable || state.fresh);
    }
    QCOMPARE(r.display.text(), QStringLiteral("12.340"));
    QCOMPARE(r.last().statusText(), QStringLiteral("已连接"));

    // The indicator falls silent: the weight goes stale, then the link says so.
    QTRY_VERIFY_WITH_TIMEOUT(r.last().link == ScaleState::Link::NoData, patience);
    QVERIFY(!r.last().fresh && !r.last().stable);
    QCOMPARE(r.last().statusText(), QStringLiteral("无数据"));
    QCOMPARE(r.display.text(), QStringLiteral("12.340"));  // kept, for the dialog to grey
}

void TestScaleReader::overloadFrameIsNoWeight() {
    ReaderOnPty r;
    {
        FrameSender settled(r.pty, {weightframe::encode("+0123400")});
        QTRY_VERIFY_WITH_TIMEOUT(r.settled(), patience);
    }

    QVERIFY(r.pty.write(weightframe::encode("+OL    0")));
    QTRY_COMPARE_WITH_TIMEOUT(r.display.text(), QString::fromUtf16(weightframe::overloadText),
                              patience);
    QVERIFY(!r.last().fresh && !r.last().stable);
    QCOMPARE(r.last().link, ScaleState::Link::Connected);
}

void TestScaleReader::bareBytesShowButCannotBeConfirmed() {
    // Neither start nor end byte: read from the first byte as the plain examples are, but
    // nothing checked it, so it is never a fresh weight.
    ReaderOnPty r;
    QVERIFY(r.pty.write("X+0123400X+0123400X+0123400"));
    QTRY_COMPARE_WITH_TIMEOUT(r.display.text(), QStringLiteral("12.340"), patience);
    QVERIFY(!r.last().fresh && !r.last().stable);
}

void TestScaleReader::unpluggedPortIsReopened() {
    // The port is a link to the device, as a USB adapter's stable name is: unplugging takes the
    // device away, plugging in brings up a new one under the same name.
    TestDatabase db;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("scale"));
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->path(), link));
    useSettings(db, link);
    QLabel display(QStringLiteral("0.0"));
    QList<ScaleState> shown;
    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs, &shown);
    {
        FrameSender indicator(*pty, {weightframe::encode("+0123400")});
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().fresh, patience);
    }
    QCOMPARE(display.text(), QStringLiteral("12.340"));

    pty.reset();
    QVERIFY(QFile::remove(link));
    QTRY_VERIFY_WITH_TIMEOUT(shown.last().link == ScaleState::Link::CannotOpen, patience);
    QVERIFY(!shown.last().fresh);
    QVERIFY2(shown.last().statusText().startsWith(QStringLiteral("串口 %1 无法打开：").arg(link)),
             qPrintable(shown.last().statusText()));
    QCOMPARE(display.text(), QStringLiteral("12.340"));
    QVERIFY(reader && reader->isRunning());

    pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->path(), link));
    // The indicator sends on: what it sent before the port opened again is purged.
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, &sender,
                     [&] { pty->write(weightframe::encode("+0050000")); });
    sender.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(shown.last().fresh && shown.last().stable, patience);
    QCOMPARE(display.text(), QStringLiteral("5.000"));
    QCOMPARE(shown.last().statusText(), QStringLiteral("已连接"));
    sender.stop();

    reader->requestInterruption();
    QTRY_VERIFY_WITH_TIMEOUT(reader->ended(), patience);
    QVERIFY(portIsFree(link));
}

void TestScaleReader::unreadableSettingsCreateNoReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.inside(QStringLiteral("ALTER TABLE tongxun DROP COLUMN 单位"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, readScaleSettings(db.database()));
    db.inside(QStringLiteral("DROP TABLE tongxun"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, readScaleSettings(db.database()));
}

void TestScaleReader::displayMayGoFirst() {
    // The dialog's label may be gone before the reader's last delivery.
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    auto display = std::make_unique<QLabel>(QStringLiteral("0.0"));
    QList<ScaleState> shown;
    std::unique_ptr<ScaleReader> reader = startReader(db, display.get(), dialogs, &shown);
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(display->text(), QStringLiteral("12.340"), patience);
    display.reset();
    QVERIFY(pty.write(weightframe::encode("+0005000")));
    // The reader shows the new weight after the label went.
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && shown.last().text == QStringLiteral("0.500"),
                             patience);
    reader->requestInterruption();
    QTRY_VERIFY(reader->ended());
}

void TestScaleReader::lettingTheReaderGoFreesThePort() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    PtyPair pty;
    useSettings(db, pty.path());
    QLabel display(QStringLiteral("0.0"));
    std::unique_ptr<ScaleReader> reader = startReader(db, &display, dialogs);
    QVERIFY(pty.write(weightframe::encode("+0123400")));
    QTRY_COMPARE_WITH_TIMEOUT(display.text(), QStringLiteral("12.340"), patience);

    // A pass about to deliver while its owner goes, as a closing weighing dialog does: nothing
    // more reaches the display, and the port is free the moment the reader is gone.
    QVERIFY(pty.write(weightframe::encode("+0005000")));
    reader.reset();
    QVERIFY(portIsFree(pty.path()));
    QCoreApplication::processEvents();
    QCOMPARE(display.text(), QStringLiteral("12.340"));
}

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

void TestScaleReader::quittingWhileReadingFreesThePort() {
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

// Starts the simulator and returns its terminal's path.
QString startSimulator(QProcess &sim, const QStringList &args) {
    sim.start(QStringLiteral(SCALE_SIM), args);
    if (!sim.waitForReadyRead(patience))
        return {};
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

// A reader started on a simulator of the model's format; both end when this goes.
struct ReaderOnSimulator {
    QProcess sim;
    QString path;
    TestDatabase db;
    ScriptedDialogs dialogs;
    QLabel display{QStringLiteral("0.0")};
    QList<ScaleState> shown;
    std::unique_ptr<ScaleReader> reader;

    ReaderOnSimulator(int model, const QString &unit, const QStringList &args) {
        path = startSimulator(
            sim, QStringList{QStringLiteral("--format"), QString::number(model)} + args);
        if (!path.startsWith(QStringLiteral("/dev/")))
            return;
        useSettings(db, path, model, unit);
        reader = startReader(db, &display, dialogs, &shown);
    }
    ~ReaderOnSimulator() {
        reader.reset();
        sim.kill();
        sim.waitForFinished();
    }
};

void TestScaleReader::simulatorPacedPausedAndOverloaded() {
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
void TestScaleReader::simulatorFlipsBits_data() {
    QTest::addColumn<QString>("noise");
    QTest::addColumn<int>("bitsFlipped");  // in every byte
    QTest::newRow("clean") << "0" << 0;
    QTest::newRow("every byte") << "1" << 1;
}
// clang-format on

void TestScaleReader::simulatorFlipsBits() {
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
void TestScaleReader::simulatorReportsTheRealLimit_data() {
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

void TestScaleReader::simulatorReportsTheRealLimit() {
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

// clang-format off
void TestScaleReader::simulatorFormatsReachTheDisplay_data() {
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

void TestScaleReader::simulatorFormatsReachTheDisplay() {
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

void TestScaleReader::indicatorSayingMotionIsNeverSettled() {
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

// clang-format off
void TestScaleReader::noisyLineOffersOnlyTheSentWeight_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("good");   // 12.340 t
    QTest::addColumn<bool>("hasCheck");
    QTest::newRow("1") << 1 << weightframe::encode("+0123400") << true;
    QTest::newRow("2") << 2 << reversedFrame("12340.0") << false;
    QTest::newRow("3") << 3 << normalFrame("12340.0") << false;
    QTest::newRow("4") << 4 << statusFrame(a2, kgB, unitC, " 12340") << true;
    QTest::newRow("4 without its check") << 4 << statusFrame(a2, kgB, unitC, " 12340", "   500", false) << false;
    QTest::newRow("5") << 5 << QByteArray("ST,GS,+012340.0kg\r\n") << false;
}
// clang-format on

void TestScaleReader::noisyLineOffersOnlyTheSentWeight() {
    // A line that flips bits: between runs of good frames, frames with one flipped bit, and
    // (for a format with a check) one whose two flipped bits keep the check. The test sends a
    // fixed stream, so that every run sees the same damage.
    QFETCH(int, model);
    QFETCH(QByteArray, good);
    QFETCH(bool, hasCheck);
    const QString sent = QStringLiteral("12.340");
    const std::unique_ptr<weightframe::FormatDecoder> decoder =
        weightframe::makeDecoder(model, QStringLiteral("公斤"));
    // Damage that still reads as another weight: the damage a reader has to see through.
    QList<QByteArray> damaged;
    const qsizetype bits = good.size() * 8;
    for (qsizetype first = 0; first < bits && damaged.size() < 3; ++first) {
        for (qsizetype second = hasCheck ? first + 1 : bits; second <= bits; ++second) {
            QByteArray frame = good;
            frame[first / 8] = char(frame[first / 8] ^ (1 << (first % 8)));
            if (second < bits)
                frame[second / 8] = char(frame[second / 8] ^ (1 << (second % 8)));
            decoder->clear();
            const QList<weightframe::Reading> readings = decoder->feed(frame + good);
            if (!readings.isEmpty() && readings.first().isWeight() &&
                readings.first().text != sent) {
                damaged << frame;
                break;
            }
        }
    }
    QVERIFY(!damaged.isEmpty());
    // Runs of 2.5 s: a weight that a damaged frame unsettled settles again within each.
    QList<QByteArray> stream;
    for (const QByteArray &frame : std::as_const(damaged))
        stream << QList<QByteArray>(25, good) << frame;

    ReaderOnPty r;
    useSettings(r.db, r.pty.path(), model);
    r.reader->stopAndWait();
    r.reader = startReader(r.db, &r.display, r.dialogs, &r.shown);
    qsizetype next = 0;
    QTimer indicator;
    connect(&indicator, &QTimer::timeout, &indicator,
            [&] { r.pty.write(stream[next++ % stream.size()]); });
    indicator.start(100);
    // The whole stream, and a settled weight at the end of a good run.
    QTRY_VERIFY_WITH_TIMEOUT(next > stream.size() && r.settled(), 4 * patience);
    for (const ScaleState &state : std::as_const(r.shown)) {
        if (state.text.isEmpty() || state.text == sent)
            continue;
        QVERIFY2(!state.confirmable(), qPrintable(state.text));
        if (!hasCheck)
            QVERIFY2(!state.fresh, qPrintable(state.text));
    }
    QCOMPARE(r.last().text, sent);
    QCOMPARE(r.dialogs.shown.size(), std::size_t(0));
}

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsSet("SCALE_QUIT_PROBE"))
        return quitProbe(argc, argv);
    QApplication app(argc, argv);
    TestScaleReader test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scalereader.moc"
