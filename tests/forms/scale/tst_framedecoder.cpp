/*
 * Pins down how decodeFrame turns raw serial bytes into weight text. decoded() folds the
 * conversion error into a marker string, so that good and bad input can share one table and one
 * comparison. The table covers known frames, short buffers and frames amid junk; a sweep then
 * replaces single bytes with all 256 values, and a random test puts junk around whole frames. A
 * whole frame with a good check takes precedence over fragments, and the earliest such frame wins.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "data/errors.h"
#include "forms/scale/framedecoder.h"

namespace {

// Of the units tried here, this one alone selects the division by 1000 with three decimals; the
// others, the empty one included, give the plain number.
const QString kg = QStringLiteral("公斤");
const QString tonnes = QStringLiteral("吨");
const QString error = QStringLiteral("<error>");

QByteArray frame(const char *signToDecimals) {
    return weightframe::encode(signToDecimals);
}

// Other exception types are not caught here, so one of them fails the running test instead of
// passing as the marker.
QString decoded(const QByteArray &buffer, const QString &unit) {
    try {
        return decodeFrame(buffer, unit);
    } catch (const ConversionError &) {
        return error;
    }
}

// A start byte followed by a sign, six digits, decimal places, a good check and the end byte.
bool holdsWholeFrame(const QByteArray &b) {
    for (qsizetype at = 0; at + 12 <= b.size(); ++at) {
        const QByteArray candidate = b.mid(at, 12);
        // Bytes 1 to 8 are sign, digits and decimals byte; encoding them again rebuilds the check
        // and the end byte, so one comparison tests both.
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
    void everyByteValueAnywhere();
    void wholeFrameAfterJunkGivesItsWeight();
};

// clang-format off
void TestFrameDecoder::decodes_data() {
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("expected");

    // The indicator's worked frames; the byte before the sign is not examined.
    const struct {
        const char *body;
        const char *kilograms;
        // Trailing zeros are dropped: 012340 with two places is 123.40 and reads "123.4". In 公斤
        // the same frame is 0.1234, which rounds to "0.123".
        const char *general;
    } worked[] = {
        {"+0123400", "12.340", "12340"}, {"+0123402", "0.123", "123.4"},
        {"+0012343", "0.001", "1.234"},  {"-0005000", "-0.500", "-500"},
        {"+0123407", "12.340", "12340"},
    };
    for (const auto &w : worked) {
        QTest::addRow("%s kg", w.body) << frame(w.body) << kg << QString::fromLatin1(w.kilograms);
        QTest::addRow("%s t", w.body) << frame(w.body) << tonnes << QString::fromLatin1(w.general);
        // "X" stands where the start byte would be, and neither check nor end byte follows, so
        // decoding must not depend on any of the three.
        QTest::addRow("%s bare, other unit", w.body)
            << (QByteArray("X") + w.body) << QStringLiteral("斤") << QString::fromLatin1(w.general);
        QTest::addRow("%s bare, empty unit", w.body)
            << (QByteArray("X") + w.body) << QString() << QString::fromLatin1(w.general);
    }

    // Decimal places "1" to "5" place the point; "0", "6" to "9" and non-digits place none.
    const char *places[] = {"123456",  "12345.6", "1234.56", "123.456", "12.3456",
                            "1.23456", "123456",  "123456",  "123456",  "123456"};
    for (int d = 0; d <= 9; ++d) {
        const QByteArray body = QByteArray("+123456") + char('0' + d);
        QTest::addRow("decimals %d", d) << frame(body) << tonnes << QString::fromLatin1(places[d]);
    }
    for (const char c : {'A', ' ', '.', '\x00', '\x7f', '\xff', '\x06'}) {
        const QByteArray body = QByteArray("+123456") + c;
        // uchar keeps 0xff from being sign-extended where char is signed, which would put
        // 0xffffffff in the row name.
        QTest::addRow("decimals byte 0x%02x", unsigned(uchar(c)))
            << (QByteArray(1, '\x02') + body) << tonnes << QStringLiteral("123456");
    }
    QTest::newRow("decimals 5 in kg") << frame("+1234565") << kg << QStringLiteral("0.001");
    // Digits 000005 with one place are 0.5, or 0.0005 after the division, which rounds up to
    // 0.001.
    QTest::newRow("kg rounds half up") << frame("+0000051") << kg << QStringLiteral("0.001");

    QTest::newRow("blank sign kg") << frame(" 0123400") << kg << QStringLiteral("12.340");
    QTest::newRow("blank sign t") << frame(" 0123400") << tonnes << QStringLiteral("12340");
    QTest::newRow("minus zero kg") << frame("-0000000") << kg << QStringLiteral("0.000");
    QTest::newRow("minus zero t") << frame("-0000000") << tonnes << QStringLiteral("0");
    QTest::newRow("zero t") << frame("+0000003") << tonnes << QStringLiteral("0");
    // The check helps to choose between candidates; it does not reject the only one there is.
    QTest::newRow("bad check still decodes")
        << QByteArray("\x02+0123400ZZ\x03") << kg << QStringLiteral("12.340");
    // Counting from the start byte at 0, the digits are bytes 2 to 7, the decimals byte is 8 and
    // the check is 9 and 10, which is what mid(9, 2) takes.
    QTest::newRow("lower-case check")
        << QByteArray("\x02+0123400") + frame("+0123400").mid(9, 2).toLower() + "\x03" << kg
        << QStringLiteral("12.340");

    // Short buffers: never a read past the end.
    QTest::newRow("empty") << QByteArray() << kg << error;
    QTest::newRow("start byte only") << QByteArray("\x02") << kg << error;
    QTest::newRow("sign only") << QByteArray("\x02+") << kg << error;
    QTest::newRow("one digit") << QByteArray("\x02+7") << tonnes << QStringLiteral("7");
    QTest::newRow("four digits") << QByteArray("\x02+0123") << tonnes << QStringLiteral("123");
    QTest::newRow("no decimals byte")
        << QByteArray("\x02+012340") << tonnes << QStringLiteral("12340");
    QTest::newRow("cut after decimals")
        << QByteArray("\x02+0123402") << tonnes << QStringLiteral("123.4");
    QTest::newRow("cut in the check")
        << QByteArray("\x02+01234024") << tonnes << QStringLiteral("123.4");

    // Where the frame begins.
    QTest::newRow("junk before") << (QByteArray("\x41\xff\x00\x03\x13") + frame("+0123400")) << kg
                                 << QStringLiteral("12.340");
    QTest::newRow("stray start bytes before")
        << (QByteArray("\x02\x02+01\x02+99") + frame("+0050000")) << kg << QStringLiteral("5.000");
    QTest::newRow("tail of a frame before")
        << (QByteArray("23400B6\x03") + frame("+0050000") + "\x02+01") << kg
        << QStringLiteral("5.000");
    QTest::newRow("two frames: the first")
        << (frame("+0123400") + frame("+0050000")) << kg << QStringLiteral("12.340");
    // The digit 1 became 7 but the old check was kept; taking this frame would give 72.340, so the
    // later whole frame must win.
    QTest::newRow("corrupt frame, then a whole one")
        << (QByteArray("\x02+0723400") + frame("+0123400").mid(9) + frame("+0050000")) << kg
        << QStringLiteral("5.000");
    QTest::newRow("frame cut short at the end after junk")
        << QByteArray("xy\x02+0123400") << kg << QStringLiteral("12.340");
    // The last start byte has just "+01" after it; a weight read out of such a stub would be
    // false, so the result has to be the error.
    QTest::newRow("inside a frame, no whole one")
        << QByteArray("23400B6\x03\x02+01") << kg << error;
    QTest::newRow("NUL ends the number") << QByteArray(
                                                "X+01\x00"
                                                "3400")
                                         << tonnes << QStringLiteral("1");
    QTest::newRow("letters in the digits") << QByteArray("X+12a4560") << tonnes << error;
    QTest::newRow("two signs") << QByteArray("X+-123450") << tonnes << error;
    QTest::newRow("bytes above 127")
        << QByteArray("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7") << kg << error;
}
// clang-format on

void TestFrameDecoder::decodes() {
    QFETCH(QByteArray, buffer);
    QFETCH(QString, unit);
    QFETCH(QString, expected);
    QCOMPARE(decoded(buffer, unit), expected);
}

void TestFrameDecoder::everyByteValueAnywhere() {
    // Each byte of a frame (and of a cut one) replaced by every value: a number or the
    // conversion error, nothing else.
    const QByteArray base = frame("+0123402");
    // For the 12-byte frame this makes 1 + 2 + ... + 12 = 78 positions, with 256 values each in
    // two units: 39936 decodings.
    for (qsizetype length = 0; length <= base.size(); ++length) {
        for (qsizetype at = 0; at < length; ++at) {
            for (int v = 0; v < 256; ++v) {
                QByteArray b = base.left(length);
                b[at] = char(v);
                for (const QString &unit : {kg, tonnes}) {
                    const QString text = decoded(b, unit);
                    QVERIFY2(!text.isEmpty(), b.toHex().constData());
                }
            }
        }
    }
}

void TestFrameDecoder::wholeFrameAfterJunkGivesItsWeight() {
    QRandomGenerator random(20251213);
    // Rich in frame bytes, so that junk often looks like the start of a frame; the sizeof minus 1
    // below leaves out the closing NUL.
    const char alphabet[] = "\x02\x03+- 0123456789AB";
    for (int round = 0; round < 20000; ++round) {
        QByteArray junk;
        const int length = random.bounded(30);
        for (int i = 0; i < length; ++i)
            junk += random.bounded(2) ? alphabet[random.bounded(int(sizeof alphabet) - 1)]
                                      : char(random.bounded(256));
        // Junk that holds a whole frame would rightly win over the one appended, so such rounds
        // are skipped.
        if (holdsWholeFrame(junk))
            continue;
        // One sign, six digits, one decimals digit and the closing NUL make nine bytes; the bounds
        // below keep the numbers from needing more.
        char body[9];
        std::snprintf(body, sizeof body, "%c%06u%u", random.bounded(2) ? '+' : '-',
                      random.bounded(1000000u), random.bounded(6u));
        const QByteArray tail = QByteArray(1, '\x02').repeated(random.bounded(2)) +
                                QByteArray("+12").left(random.bounded(4));
        const QByteArray buffer = junk + frame(body) + tail;
        // The expected text comes from decoding the frame alone, so this test is about finding the
        // frame, not about the arithmetic.
        for (const QString &unit : {kg, tonnes})
            QCOMPARE(decoded(buffer, unit), decoded(frame(body), unit));
    }
}

QTEST_APPLESS_MAIN(TestFrameDecoder)
#include "tst_framedecoder.moc"
