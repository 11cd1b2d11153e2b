#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QSerialPort>
#include <QtTest>
#include <chrono>
#include <thread>

#include "core/scale/framedecoder.h"
#include "core/scale/scalereader.h"
#include "data/errors.h"
#include "indicatorframes.h"
#include "ptypair.h"
#include "readertesting.h"
#include "scalescript.h"
#include "scriptedclock.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {

// A reader started on scripted time, on the line the test plays; stopped, and gone, when this
// goes.
struct ScriptedReader {
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScriptedClock clock;
    ScaleScript script{clock};
    QLabel display{QStringLiteral("0.0")};
    QList<ScaleState> shown;
    QByteArray echoed;
    std::unique_ptr<ScaleReader> reader;

    // Starts a reader on the settings as they are now, following the bytes it takes on `pty`.
    void start(PtyPair &pty, bool echo = false) {
        reader.reset();
        reader = startReader(db, &display, dialogs, &shown, echo ? &echoed : nullptr, clock);
        script.follow(*reader, pty);
    }
    const ScaleState &last() const { return shown.last(); }
    bool settled() const { return !shown.isEmpty() && last().stable; }
};

// A reader on a new pseudo-terminal.
struct ReaderOnPty : ScriptedReader {
    PtyPair pty;

    explicit ReaderOnPty(int model = 1, const QString &unit = QStringLiteral("公斤"),
                         bool echo = false) {
        useSettings(db, pty.path(), model, unit);
        start(pty, echo);
    }
    // The reader lets the line go before the line goes.
    ~ReaderOnPty() { reader.reset(); }
};

}  // namespace

// The reader on scripted time, reading a pseudo-terminal the test plays the indicator on.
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
    void noisyLineOffersOnlyTheSentWeight_data();
    void noisyLineOffersOnlyTheSentWeight();
};

void TestScaleReader::codesMapToPortSettings() {
    // The codes are numbers as the settings store them. One without a meaning gives no value
    // instead of a default, so a wrong setting can be told from a normal one.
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
    // A new file, an empty column and a file without the column all come out at 20 kg and 0.1 t,
    // so neither column has to be filled or even present.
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
    useSettings(db, QString());
    if (!change.isEmpty())
        db.inside(change);
    const std::optional<ScaleSettings> settings = readScaleSettings(db.database());
    QVERIFY(settings);
    QCOMPARE(settings->floorTonnes, floorTonnes);
    ScaleReader reader(settings);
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
    ReaderOnPty r(1, unit);
    QCOMPARE(r.reader->portStatus(), ScaleReader::PortStatus::Open);
    QVERIFY(r.script.write(weightframe::encode("+0123400")));
    // Within two passes of 500 ms.
    QVERIFY(r.script.silentUntil([&] { return r.display.text() == expected; }));

    // A newer frame replaces it; frames queued since the last pass do not pile up.
    QVERIFY(r.script.write(weightframe::encode("-0005000")));
    const QString newer =
        unit == QStringLiteral("公斤") ? QStringLiteral("-0.500") : QStringLiteral("-500");
    QVERIFY(r.script.silentUntil([&] { return r.display.text() == newer; }));

    r.reader->requestInterruption();
    QTRY_VERIFY(r.reader->ended());
    QVERIFY(portIsFree(r.pty.path()));
    QCOMPARE(r.dialogs.shown.size(), std::size_t(0));
}

void TestScaleReader::badBytesEndThePassNotTheReader() {
    ReaderOnPty r(1, QStringLiteral("公斤"), true);

    const QByteArray first = QByteArray("\xff\x13junk") + weightframe::encode("+0123400");
    QVERIFY(r.script.write(first));
    QVERIFY(r.script.silentUntil([&] { return r.display.text() == QStringLiteral("12.340"); }));

    // The tail of a frame and a frame cut short: no weight, the display keeps its text. Once
    // the reader has taken every byte, it has decoded them too.
    const QByteArray cut("3400B6\x03\x02+01");
    QVERIFY(r.script.write(cut));
    QVERIFY(r.script.silentUntil([&] { return r.echoed == first + cut; }));
    QCOMPARE(r.reader->stateNow().text, QStringLiteral("12.340"));
    QCoreApplication::processEvents();
    QCOMPARE(r.display.text(), QStringLiteral("12.340"));
    QVERIFY(r.reader && r.reader->isRunning());

    // Several frames in one buffer: the newest (the frame cut short before them never
    // completes).
    QVERIFY(r.script.write(weightframe::encode("+0050000") + weightframe::encode("+0090000")));
    QVERIFY(r.script.silentUntil([&] { return r.display.text() == QStringLiteral("9.000"); }));

    r.reader->requestInterruption();
    QTRY_VERIFY(r.reader->ended());
}

// clang-format off
void TestScaleReader::wrongModelShowsMessageOnceAndEnds_data() {
    QTest::addColumn<int>("model");
    // Formats run from 1 to 5, so 0 and 6 lie just outside.
    QTest::newRow("empty, read as 0") << 0;
    QTest::newRow("beyond the formats") << 6;
}
// clang-format on

void TestScaleReader::wrongModelShowsMessageOnceAndEnds() {
    QFETCH(int, model);
    ReaderOnPty r(model);

    // Nothing arrives: no message. An indicator that is not sending yet is silent for a while;
    // this plays two of the reader's passes of that silence.
    for (int step = 0; step < 12; ++step)
        QVERIFY(r.script.advance(100));
    QCOMPARE(r.dialogs.shown.size(), std::size_t(0));
    QVERIFY(r.reader);

    QVERIFY(r.pty.write(weightframe::encode("+0123400")));
    QTRY_VERIFY(r.reader->ended());
    QCOMPARE(r.dialogs.texts(QStringLiteral("plain")),
             QStringList{QStringLiteral("输入型号不正确！")});
    QCOMPARE(r.dialogs.shown.size(), std::size_t(1));
    QCOMPARE(r.display.text(), QStringLiteral("0.0"));
    QVERIFY(portIsFree(r.pty.path()));
}

void TestScaleReader::noSettingsRowIdlesUntilStopped() {
    ScriptedReader r;
    r.db.inside(QStringLiteral("DELETE FROM tongxun"));
    r.display.setText(QStringLiteral("untouched"));
    PtyPair unused;
    r.start(unused);
    QCOMPARE(r.reader->portStatus(), ScaleReader::PortStatus::NoSettings);

    // Idling: the reader is left alone for two of its passes.
    for (int step = 0; step < 12; ++step)
        QVERIFY(r.script.advance(100));
    QVERIFY(r.reader && r.reader->isRunning());
    QCOMPARE(r.display.text(), QStringLiteral("untouched"));

    r.reader->requestInterruption();
    QTRY_VERIFY(r.reader->ended());
    QCOMPARE(r.display.text(), QStringLiteral("untouched"));
    QCOMPARE(r.dialogs.shown.size(), std::size_t(0));
}

// clang-format off
void TestScaleReader::unopenablePortEndsAtOnce_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("reason");
    QTest::newRow("absent") << QStringLiteral("/dev/no-such-scale-port") << QStringLiteral("设备不存在");
    QTest::newRow("empty") << QString() << QStringLiteral("未设置端口名");
    // The wording of this reason is left open: an empty one leaves just the prefix to be compared.
    QTest::newRow("not a device") << QStringLiteral("/") << QString();
}
// clang-format on

void TestScaleReader::unopenablePortEndsAtOnce() {
    QFETCH(QString, port);
    QFETCH(QString, reason);
    ScriptedReader r;
    useSettings(r.db, port);
    PtyPair unused;
    r.start(unused);
    QCOMPARE(r.reader->portStatus(), ScaleReader::PortStatus::NotOpened);
    // What the reader found is its first state shown.
    QTRY_COMPARE(r.reader->state().link, ScaleState::Link::CannotOpen);
    const QString status = r.reader->state().statusText();
    QVERIFY2(status.startsWith(QStringLiteral("串口 %1 无法打开：%2").arg(port, reason)),
             qPrintable(status));
    // An idle reader would run until stopped: this one ends by itself.
    QTRY_VERIFY_WITH_TIMEOUT(r.reader->ended(), patience);
    QCOMPARE(r.display.text(), QStringLiteral("0.0"));
    QVERIFY(!r.shown.isEmpty());
    QCOMPARE(r.last().statusText(), status);
    QVERIFY(!r.last().fresh);
    QCOMPARE(r.dialogs.shown.size(), std::size_t(0));
}

void TestScaleReader::slowLineNeverShowsAWrongWeight() {
    // An indicator on a slow line (300 baud: a frame takes about 400 ms) that starts a frame
    // every 600 ms, so that the reader's passes cut most frames in two.
    ReaderOnPty r;
    const QByteArray frame = weightframe::encode("+0123400");
    int framesSent = 0;
    QVERIFY(r.script.until([&] { return r.settled(); },
                           [&] {
                               for (const char c : frame) {
                                   r.script.write(QByteArrayView(&c, 1));
                                   r.script.advance(33);
                               }
                               ++framesSent;
                               r.script.advance(600 - 33 * frame.size());
                           }));
    // Three equal frames settle the weight; fewer cannot have.
    QVERIFY2(framesSent >= 3, qPrintable(QString::number(framesSent)));
    QCOMPARE(r.reader->toleranceKg(), MotionDetector::defaultToleranceKg);
    for (const ScaleState &state : std::as_const(r.shown)) {
        QVERIFY2(state.text.isEmpty() || state.text == QStringLiteral("12.340"),
                 qPrintable(state.text));
        QVERIFY(!state.stable || state.fresh);
    }
    QCOMPARE(r.display.text(), QStringLiteral("12.340"));
    QCOMPARE(r.last().statusText(), QStringLiteral("已连接"));

    // The indicator falls silent: the weight goes stale, then the link says so.
    QVERIFY(r.script.silentUntil([&] { return r.last().link == ScaleState::Link::NoData; }));
    QVERIFY(!r.last().fresh && !r.last().stable);
    QCOMPARE(r.last().statusText(), QStringLiteral("无数据"));
    QCOMPARE(r.display.text(), QStringLiteral("12.340"));  // kept, for the dialog to grey
}

void TestScaleReader::overloadFrameIsNoWeight() {
    ReaderOnPty r;
    QVERIFY(r.script.sendingUntil({weightframe::encode("+0123400")}, [&] { return r.settled(); }));

    QVERIFY(r.script.write(weightframe::encode("+OL    0")));
    const QString overload = QString::fromUtf16(weightframe::overloadText);
    QVERIFY(r.script.silentUntil([&] { return r.display.text() == overload; }));
    QVERIFY(!r.last().fresh && !r.last().stable);
    QCOMPARE(r.last().link, ScaleState::Link::Connected);
}

void TestScaleReader::bareBytesShowButCannotBeConfirmed() {
    // Neither start nor end byte: read from the first byte as the plain examples are, but
    // nothing checked it, so it is never a fresh weight.
    ReaderOnPty r;
    QVERIFY(r.script.write("X+0123400X+0123400X+0123400"));
    QVERIFY(r.script.silentUntil([&] { return r.display.text() == QStringLiteral("12.340"); }));
    QVERIFY(!r.last().fresh && !r.last().stable);
}

void TestScaleReader::unpluggedPortIsReopened() {
    // The port is a link to the device, as a USB adapter's stable name is: unplugging takes the
    // device away, plugging in brings up a new one under the same name.
    ScriptedReader r;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("scale"));
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->path(), link));
    useSettings(r.db, link);
    r.start(*pty);
    QVERIFY(r.script.sendingUntil({weightframe::encode("+0123400")},
                                  [&] { return !r.shown.isEmpty() && r.last().fresh; }));
    QCOMPARE(r.display.text(), QStringLiteral("12.340"));

    pty.reset();
    QVERIFY(QFile::remove(link));
    QVERIFY(r.script.silentUntil([&] { return r.last().link == ScaleState::Link::CannotOpen; }));
    QVERIFY(!r.last().fresh);
    QVERIFY2(r.last().statusText().startsWith(QStringLiteral("串口 %1 无法打开：").arg(link)),
             qPrintable(r.last().statusText()));
    QCOMPARE(r.display.text(), QStringLiteral("12.340"));
    QVERIFY(r.reader && r.reader->isRunning());

    pty = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(pty->path(), link));
    // The indicator sends on: what it sent before the port opened again is purged, so the
    // script cannot wait for the reader to take it.
    QVERIFY(r.script.until([&] { return r.last().fresh && r.last().stable; },
                           [&] {
                               pty->write(weightframe::encode("+0050000"));
                               r.script.advance(100);
                           }));
    QCOMPARE(r.display.text(), QStringLiteral("5.000"));
    QCOMPARE(r.last().statusText(), QStringLiteral("已连接"));

    r.reader->requestInterruption();
    QTRY_VERIFY_WITH_TIMEOUT(r.reader->ended(), patience);
    QVERIFY(portIsFree(link));
}

void TestScaleReader::unreadableSettingsCreateNoReader() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    // Unlike 允差 and 下限, the unit has no default to fall back on: without it nobody could tell
    // whether 12340 means 12.340 t or 12340 t.
    db.inside(QStringLiteral("ALTER TABLE tongxun DROP COLUMN 单位"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, readScaleSettings(db.database()));
    db.inside(QStringLiteral("DROP TABLE tongxun"));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, readScaleSettings(db.database()));
}

void TestScaleReader::displayMayGoFirst() {
    // The dialog's label may be gone before the reader's last delivery.
    ScriptedReader r;
    PtyPair pty;
    useSettings(r.db, pty.path());
    auto display = std::make_unique<QLabel>(QStringLiteral("0.0"));
    r.reader = startReader(r.db, display.get(), r.dialogs, &r.shown, nullptr, r.clock);
    r.script.follow(*r.reader, pty);
    QVERIFY(r.script.write(weightframe::encode("+0123400")));
    QVERIFY(r.script.silentUntil([&] { return display->text() == QStringLiteral("12.340"); }));
    display.reset();
    QVERIFY(r.script.write(weightframe::encode("+0005000")));
    // The reader shows the new weight after the label went.
    QVERIFY(r.script.silentUntil(
        [&] { return !r.shown.isEmpty() && r.last().text == QStringLiteral("0.500"); }));
    r.reader->requestInterruption();
    QTRY_VERIFY(r.reader->ended());
}

void TestScaleReader::lettingTheReaderGoFreesThePort() {
    ReaderOnPty r;
    QVERIFY(r.script.write(weightframe::encode("+0123400")));
    QVERIFY(r.script.silentUntil([&] { return r.display.text() == QStringLiteral("12.340"); }));

    // A pass about to deliver while its owner goes, as a closing weighing dialog does: nothing
    // more reaches the display, and the port is free the moment the reader is gone.
    QVERIFY(r.pty.write(weightframe::encode("+0005000")));
    r.reader.reset();
    QVERIFY(portIsFree(r.pty.path()));
    QCoreApplication::processEvents();
    QCOMPARE(r.display.text(), QStringLiteral("12.340"));
}

// clang-format off
void TestScaleReader::noisyLineOffersOnlyTheSentWeight_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("good");   // 12.340 t
    QTest::addColumn<bool>("hasCheck");
    // The rows hold the same weight in different formats. hasCheck says whether the frame carries
    // a check, and so decides below whether a second bit is flipped.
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

    ReaderOnPty r(model);
    qsizetype next = 0;
    // The whole stream, and a settled weight at the end of a good run.
    QVERIFY(r.script.until([&] { return next > stream.size() && r.settled(); },
                           [&] {
                               r.script.write(stream[next++ % stream.size()]);
                               r.script.advance(100);
                           }));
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

QTEST_MAIN(TestScaleReader)
#include "tst_scalereader.moc"
