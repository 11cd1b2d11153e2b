/*
 * Checks how bytes from an indicator become weights, and how a settled load is told from a moving
 * one. A buffer goes through decodeFrame, or piece by piece through a Decoder, and the result
 * becomes one plain string, so that a weight, an overload and no reading at all are compared
 * alike. Tables hold the fixed cases; further tests cut a stream at each place, corrupt each byte
 * of a frame in turn and put random junk before a frame. Good frames come from
 * weightframe::encode, so the tests rest on that function.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "core/scale/framedecoder.h"
#include "core/scale/scalestate.h"

namespace {

// With this unit a value is taken as kilograms and shown in tonnes with three decimals, 12340 as
// 12.340. With the other units tried here, the empty one included, the number is shown as sent.
const QString kg = QStringLiteral("公斤");
const QString tonnes = QStringLiteral("吨");
const QString none = QStringLiteral("<none>");
const QString overload = QString::fromUtf16(weightframe::overloadText);

// Wraps the eight bytes from sign to decimal places into the twelve of a frame: start byte, the
// eight, two check characters, end byte. Hence mid(9) of a frame, used below, is its check and end
// byte.
QByteArray frame(QByteArrayView signToDecimals) {
    return weightframe::encode(signToDecimals);
}

QString text(const weightframe::Reading &r) {
    return r.isWeight() ? r.text : overload;
}

QString decoded(const QByteArray &buffer, const QString &unit) {
    const std::optional<weightframe::Reading> r = decodeFrame(buffer, unit);
    return r ? text(*r) : none;
}

// A start byte followed by a sign, six digits, decimal places, a good check and the end byte.
bool holdsWholeFrame(const QByteArray &b) {
    // Nothing shorter than twelve bytes is looked at. A candidate passes when encoding its own
    // bytes 1 to 8 gives the same twelve bytes again, which compares the check and the end byte in
    // one go.
    for (qsizetype at = 0; at + 12 <= b.size(); ++at) {
        const QByteArray candidate = b.mid(at, 12);
        if (candidate[0] == '\x02' && candidate == weightframe::encode(candidate.mid(1, 8)))
            return true;
    }
    return false;
}

}  // namespace

class TestFrameDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_data();
    void decodes();
    void frameSplitAnywhereGivesOneReading();
    void oneCorruptByteNeverGivesAnotherWeight();
    void wholeFrameAfterJunkGivesItsWeight();
    void motion_data();
    void motion();
};

// clang-format off
void TestFrameDecoder::decodes_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("expected");

    // The indicator's worked frames: whole, and bare (no start or end byte: read from the first
    // byte, bytes 1 to 8 unchecked).
    const struct {
        // The last character of a body counts the decimal places: +0123402 is 012340 with two, so
        // 123.4. Taken as kilograms that is 0.1234 t, which three decimals show as 0.123. The
        // general text drops trailing zeros.
        const char *body;
        const char *kilograms;
        const char *general;
    } worked[] = {
        {"+0123400", "12.340", "12340"}, {"+0123402", "0.123", "123.4"},
        {"+0012343", "0.001", "1.234"},  {"-0005000", "-0.500", "-500"},
    };
    for (const auto &w : worked) {
        QTest::addRow("%s kg", w.body) << frame(w.body) << kg << QString::fromLatin1(w.kilograms);
        QTest::addRow("%s t", w.body) << frame(w.body) << tonnes << QString::fromLatin1(w.general);
        // The X stands where the start byte would be: the bare rule skips the first byte and reads
        // the sign from the second.
        QTest::addRow("%s bare, other unit", w.body)
            << (QByteArray("X") + w.body) << QStringLiteral("斤") << QString::fromLatin1(w.general);
        QTest::addRow("%s bare, empty unit", w.body)
            << (QByteArray("X") + w.body) << QString() << QString::fromLatin1(w.general);
    }

    // Decimal places "1" to "5" place the point, "0" none; the indicator sends no other, so
    // any other byte there is a damaged frame, checked or bare.
    const char *places[] = {"123456",  "12345.6", "1234.56", "123.456", "12.3456", "1.23456"};
    for (int d = 0; d <= 5; ++d) {
        const QByteArray body = QByteArray("+123456") + char('0' + d);
        QTest::addRow("decimals %d", d) << frame(body) << tonnes << QString::fromLatin1(places[d]);
    }
    for (const char c : {'6', '7', '9', 'A', ' ', '.', '\x00', '\x7f', '\xff', '\x06'}) {
        const QByteArray body = QByteArray("+123456") + c;
        // The cast to uchar keeps a byte such as 0xff from being sign-extended to 0xffffffff in
        // the row's name.
        QTest::addRow("decimals byte 0x%02x", unsigned(uchar(c))) << frame(body) << tonnes << none;
        QTest::addRow("decimals byte 0x%02x, bare", unsigned(uchar(c))) << QByteArray("X" + body) << tonnes << none;
    }
    // Five decimals never need an exponent.
    QTest::newRow("five decimals, smallest") << frame("+0000055") << tonnes << QStringLiteral("0.00005");
    QTest::newRow("five decimals, negative") << frame("-0000015") << tonnes << QStringLiteral("-0.00001");
    QTest::newRow("five decimals, bare") << QByteArray("X+0000055") << tonnes << QStringLiteral("0.00005");
    QTest::newRow("five decimals in kg") << frame("+1234565") << kg << QStringLiteral("0.001");
    QTest::newRow("kg rounds half up") << frame("+0000051") << kg << QStringLiteral("0.001");
    // 12345.5 kg: rounded from the decimal digits, not from 12.3455 in binary (12.345499…).
    QTest::newRow("kg half from the digits") << frame("+1234551") << kg << QStringLiteral("12.346");
    QTest::newRow("kg half, negative") << frame("-1234551") << kg << QStringLiteral("-12.346");

    QTest::newRow("blank sign kg") << frame(" 0123400") << kg << QStringLiteral("12.340");
    QTest::newRow("blank sign t") << frame(" 0123400") << tonnes << QStringLiteral("12340");
    QTest::newRow("minus zero kg") << frame("-0000000") << kg << QStringLiteral("0.000");
    QTest::newRow("minus zero t") << frame("-0000000") << tonnes << QStringLiteral("0");
    QTest::newRow("zero t") << frame("+0000003") << tonnes << QStringLiteral("0");
    QTest::newRow("lower-case check")
        << QByteArray("\x02+0123400") + frame("+0123400").mid(9, 2).toLower() + "\x03" << kg
        << QStringLiteral("12.340");

    // A whole, checked frame that is not a number: the indicator's overload or error.
    QTest::newRow("overload") << frame("+OL    0") << kg << overload;
    QTest::newRow("error dashes") << frame(" ------0") << tonnes << overload;
    // Behind a good check, one character that is no digit makes the frame an overload or error,
    // whereas the same digits in a bare buffer further down give no reading.
    QTest::newRow("letters in the digits") << frame("+12a4560") << tonnes << overload;

    // A start or end byte anywhere: nothing but a whole, checked frame gives a weight.
    QTest::newRow("half a frame") << QByteArray("\x02+01234") << kg << none;
    QTest::newRow("tail of a frame") << QByteArray("0123400 1F\x03") << kg << none;
    QTest::newRow("end of a tail") << QByteArray("0018\x03") << kg << none;
    QTest::newRow("bad check alone") << QByteArray("\x02+0123400ZZ\x03") << kg << none;
    QTest::newRow("one digit flipped")
        << (QByteArray("\x02+0183400") + frame("+0123400").mid(9)) << kg << none;
    QTest::newRow("wrong end byte") << frame("+0123400").replace(11, 1, "\x04") << kg << none;
    QTest::newRow("cut before the end byte") << frame("+0123400").left(11) << kg << none;
    QTest::newRow("start byte only") << QByteArray("\x02") << kg << none;
    QTest::newRow("one digit") << QByteArray("\x02+7") << tonnes << none;
    QTest::newRow("tail, then half a frame") << QByteArray("23400B6\x03\x02+01") << kg << none;

    // Where the frame begins.
    QTest::newRow("junk before") << (QByteArray("\x41\xff\x00\x03\x13") + frame("+0123400")) << kg
                                 << QStringLiteral("12.340");
    // Each start byte may be the real one, so the search has to go on to the next when the bytes
    // after one do not make a frame. Here the last start byte is the right one.
    QTest::newRow("stray start bytes before")
        << (QByteArray("\x02\x02+01\x02+99") + frame("+0050000")) << kg << QStringLiteral("5.000");
    QTest::newRow("tail of a frame before")
        << (QByteArray("23400B6\x03") + frame("+0050000") + "\x02+01") << kg
        << QStringLiteral("5.000");
    QTest::newRow("two frames: the first")
        << (frame("+0123400") + frame("+0050000")) << kg << QStringLiteral("12.340");
    // The first frame's digits no longer fit its check, so it is passed over and the frame after
    // it is read; 72.340 must not come out.
    QTest::newRow("corrupt frame, then a whole one")
        << (QByteArray("\x02+0723400") + frame("+0123400").mid(9) + frame("+0050000")) << kg
        << QStringLiteral("5.000");

    // Bytes with neither start nor end byte: the bare rule, never read past the end.
    QTest::newRow("empty") << QByteArray() << kg << none;
    QTest::newRow("bare, one byte") << QByteArray("X") << kg << none;
    QTest::newRow("bare, four digits") << QByteArray("X+0123") << tonnes << QStringLiteral("123");
    // The length is given because the buffer holds a NUL, at which a plain literal would be cut
    // off. The literal is split so that the digits 3400 do not become part of the \x00 escape.
    QTest::newRow("bare NUL ends the number") << QByteArray("X+01\x00" "3400", 9) << tonnes << QStringLiteral("1");
    QTest::newRow("bare letters") << QByteArray("X+12a4560") << tonnes << none;
    QTest::newRow("bare two signs") << QByteArray("X+-123450") << tonnes << none;
    QTest::newRow("bare bytes above 127") << QByteArray("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7") << kg << none;
}
// clang-format on

void TestFrameDecoder::decodes() {
    QFETCH(QByteArray, buffer);
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    QCOMPARE(decoded(buffer, unit), expected);
}

void TestFrameDecoder::frameSplitAnywhereGivesOneReading() {
    // A line read mid-frame: the kept part and the next read make the frame whole again.
    const QByteArray stream = frame("+0123400") + frame("+0123400");
    // The cuts run from 0 to 24, both ends included, so the stream is also handed over in one
    // piece. Each cut gets a new decoder, as bytes kept from one round would spoil the next.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        weightframe::Decoder decoder(kg);
        QStringList texts;
        // The tail of an earlier frame comes first, as when a line is joined in the middle of one.
        // It must neither give a reading nor stay in the buffer.
        for (const QByteArray &part : {QByteArray("0018\x03") + stream.left(cut), stream.mid(cut)})
            for (const weightframe::Reading &r : decoder.feed(part)) {
                QVERIFY(r.checked);
                texts << text(r);
            }
        QCOMPARE(texts, QStringList(2, QStringLiteral("12.340")));
        QVERIFY(decoder.tail().isEmpty());
    }
    // Byte by byte.
    weightframe::Decoder decoder(tonnes);
    QStringList texts;
    // Eleven of every twelve calls end without a whole frame, so the decoder has to keep what it
    // was fed before.
    for (const char c : frame("+0123402") + frame("-0005000"))
        for (const weightframe::Reading &r : decoder.feed(QByteArray(1, c)))
            texts << text(r);
    QCOMPARE(texts, (QStringList{QStringLiteral("123.4"), QStringLiteral("-500")}));
}

void TestFrameDecoder::oneCorruptByteNeverGivesAnotherWeight() {
    // Each byte of a frame (and of a cut one) replaced by every value: the frame's own weight,
    // the bare rule's reading when no start or end byte is left, or nothing.
    const QByteArray base = frame("+0123402");
    // Lengths below 12 are frames cut short, which hold no end byte. When the start byte of such a
    // piece is the one replaced, no marker may be left, and then the bare rule applies.
    for (qsizetype length = 0; length <= base.size(); ++length) {
        for (qsizetype at = 0; at < length; ++at) {
            for (int v = 0; v < 256; ++v) {
                QByteArray b = base.left(length);
                b[at] = char(v);
                const std::optional<weightframe::Reading> r = decodeFrame(b, tonnes);
                if (!r)
                    continue;
                // A checked reading can only be the weight that was sent. An unchecked one is
                // allowed just where neither marker byte is left in the buffer.
                if (r->checked)
                    QVERIFY2(r->text == QStringLiteral("123.4"), b.toHex().constData());
                else
                    QVERIFY2(!b.contains('\x02') && !b.contains('\x03'), b.toHex().constData());
            }
        }
    }
}

void TestFrameDecoder::wholeFrameAfterJunkGivesItsWeight() {
    QRandomGenerator random(20251213);
    // About half of the junk comes from characters that frames are made of, so that near-frames
    // turn up far more often than in plain noise. The -1 below leaves out the literal's closing
    // NUL.
    const char alphabet[] = "\x02\x03+- 0123456789AB";
    for (int round = 0; round < 20000; ++round) {
        QByteArray junk;
        const int length = random.bounded(30);
        for (int i = 0; i < length; ++i)
            junk += random.bounded(2) ? alphabet[random.bounded(int(sizeof alphabet) - 1)]
                                      : char(random.bounded(256));
        // Junk that happens to hold a whole frame is skipped: decodeFrame returns the first one,
        // which would then rightly not be the frame placed after the junk.
        if (holdsWholeFrame(junk))
            continue;
        char body[9];
        std::snprintf(body, sizeof body, "%c%06u%u", random.bounded(2) ? '+' : '-',
                      random.bounded(1000000u), random.bounded(6u));
        const QByteArray tail = QByteArray(1, '\x02').repeated(random.bounded(2)) +
                                QByteArray("+12").left(random.bounded(4));
        const QByteArray buffer = junk + frame(body) + tail;
        for (const QString &unit : {kg, tonnes})
            QCOMPARE(decoded(buffer, unit), decoded(frame(body), unit));
    }
}

// clang-format off
void TestFrameDecoder::motion_data() {
    QTest::addColumn<QList<qint64>>("times");      // ms
    QTest::addColumn<QList<double>>("kilograms");
    QTest::addColumn<bool>("stable");

    // Stable takes at least three readings that reach over 1.5 s, with no gap beyond a second and
    // a spread of at most 20 kg. The rows step to either side of these limits.
    QTest::newRow("two readings") << QList<qint64>{0, 100} << QList<double>{100, 100} << false;
    QTest::newRow("three equal, a second apart") << QList<qint64>{0, 1000, 2000} << QList<double>{12340, 12340, 12340} << true;
    QTest::newRow("within the tolerance") << QList<qint64>{0, 750, 1500} << QList<double>{12340, 12360, 12350} << true;
    // A load that has just arrived, or a rising one sampled briefly, is not settled yet.
    QTest::newRow("three readings within 0.2 s") << QList<qint64>{0, 100, 200} << QList<double>{12340, 12340, 12340} << false;
    QTest::newRow("just short of 1.5 s") << QList<qint64>{0, 500, 1000, 1499} << QList<double>{12340, 12340, 12340, 12340} << false;
    // From 1500 to 2600 ms is a gap of 1100 ms, so only the last three readings count, and they
    // span 200 ms.
    QTest::newRow("a gap starts the count again") << QList<qint64>{0, 500, 1000, 1500, 2600, 2700, 2800} << QList<double>{12340, 12340, 12340, 12340, 12340, 12340, 12340} << false;
    QTest::newRow("beyond the tolerance") << QList<qint64>{0, 750, 1500} << QList<double>{12340, 12361, 12350} << false;
    QTest::newRow("moved within the last 1.5 s") << QList<qint64>{0, 500, 1000, 1100, 1200, 1300} << QList<double>{0, 12340, 12340, 12340, 12340, 12340} << false;
    // At 2100 ms the last 1.5 s reach back to 600 ms, so the 9000 kg at time 0 no longer counts.
    QTest::newRow("moved before the last 1.5 s") << QList<qint64>{0, 500, 1000, 1600, 1700, 2100} << QList<double>{9000, 12340, 12340, 12340, 12340, 12340} << true;
    QTest::newRow("older, but among the last three") << QList<qint64>{0, 3000, 6000} << QList<double>{9000, 12340, 12340} << false;
    QTest::newRow("tenths of a kilogram") << QList<qint64>{0, 750, 1500} << QList<double>{1.1, 21.1, 11.1} << true;
}
// clang-format on

void TestFrameDecoder::motion() {
    QFETCH(QList<qint64>, times);
    QFETCH(QList<double>, kilograms);
    QFETCH(bool, stable);
    MotionDetector detector;
    for (qsizetype i = 0; i < times.size(); ++i)
        detector.add(kilograms[i], times[i]);
    QCOMPARE(detector.isStable(), stable);
    detector.clear();
    QVERIFY(!detector.isStable());
}

QTEST_APPLESS_MAIN(TestFrameDecoder)
#include "tst_framedecoder.moc"
