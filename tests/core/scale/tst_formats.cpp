/*
 * Feeds bytes as a weighing indicator would send them to the decoder of each model code and
 * compares the readings, written as short texts, with what is expected. The frames come from the
 * helpers in indicatorframes.h or are written out as lines. The same streams are cut at each
 * position to show that a decoder keeps unfinished bytes between reads. The noise test goes one
 * step further and passes the readings on to a ReadingJudge, checking that a damaged frame never
 * makes a wrong weight confirmable.
 */
#include <QtTest>
#include <algorithm>

#include "core/scale/formats.h"
#include "core/scale/scalestate.h"
#include "indicatorframes.h"

namespace {

const QString kg = QStringLiteral("公斤");
const QString tonnes = QStringLiteral("吨");

// One reading as the tables write it: the weight text (or "超载", "单位 X"), then the
// indicator's own word on the load and "净" when it says so.
QString describe(const weightframe::Reading &r) {
    QString text;
    // Overload and refused unit return at once, so the words for motion and net are added to
    // weights only.
    switch (r.kind) {
        case weightframe::Reading::Kind::Weight:
            text = r.text;
            break;
        case weightframe::Reading::Kind::Overload:
            return QStringLiteral("超载");
        case weightframe::Reading::Kind::RefusedUnit:
            return QStringLiteral("单位 ") + r.unit;
    }
    // The flag has three states: moving, steady, or not reported. Codes 1, 2 and 3 do not report
    // it, so their expected texts are the bare weight.
    if (r.moving)
        text += *r.moving ? QStringLiteral(" 动态") : QStringLiteral(" 稳定");
    if (r.net)
        text += QStringLiteral(" 净");
    return text;
}

QStringList describe(const QList<weightframe::Reading> &readings) {
    QStringList texts;
    for (const weightframe::Reading &r : readings) {
        // The mark is an element of its own, and no expected list holds it, so a reading that
        // comes out unchecked fails its row.
        if (!r.checked)
            texts << QStringLiteral("<unchecked>");
        texts << describe(r);
    }
    return texts;
}

QStringList decodeAll(int model, const QString &unit, const QList<QByteArray> &reads) {
    // One decoder takes all the reads, so bytes left over from one are still there for the next.
    // Splitting a stream over several reads tests exactly that.
    const std::unique_ptr<weightframe::FormatDecoder> decoder =
        weightframe::makeDecoder(model, unit);
    QList<weightframe::Reading> readings;
    for (const QByteArray &bytes : reads)
        readings += decoder->feed(bytes);
    return describe(readings);
}

// A frame of model code 4 whose check byte is 0x02, and what it reads.
struct CheckedByStartByte {
    QByteArray frame;
    QString text;
};

CheckedByStartByte frameCheckedByStartByte() {
    // Tries the weights from 0 kg upwards, padded with blanks to six characters, until the frame
    // ends in 0x02. That byte also starts a frame, which makes it the hard case for telling a
    // check byte from the next frame.
    for (int kilograms = 0; kilograms < 1000000; ++kilograms) {
        const QByteArray f =
            statusFrame(a2, kgB, unitC, QByteArray::number(kilograms).rightJustified(6));
        // The expected text is the weight in tonnes with three decimals, so 12340 kg would read as
        // 12.340.
        if (f.back() == '\x02')
            return {f, QString::number(kilograms / 1000.0, 'f', 3) + QStringLiteral(" 稳定")};
    }
    // Ends the program, so no return is needed after the loop; the tests that use this frame would
    // mean nothing without it.
    qFatal("no weight gives the check byte 0x02");
}

}  // namespace

class TestFormats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void decodes_data();
    void decodes();
    void splitAnywhereGivesTheSameReadings_data();
    void splitAnywhereGivesTheSameReadings();
    void modelCodesNameTheirDecoders();
    void noisyLineNeverOffersAnotherWeight_data();
    void noisyLineNeverOffersAnotherWeight();
};

// clang-format off
void TestFormats::decodes_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    using L = QStringList;
    QTest::newRow("1 through the same choice") << 1 << kg << weightframe::encode("+0123400") << L{"12.340"};

    // 2: '=' frame, display reversed, sign last.
    QTest::newRow("2 kg") << 2 << kg << reversedFrame("0012340") << L{"12.340"};
    // A weight sent in tonnes loses its trailing zeros, so 012.340 becomes 12.34, while the next
    // row keeps all five decimals of 1.23456.
    QTest::newRow("2 tonnes, point") << 2 << tonnes << reversedFrame("012.340") << L{"12.34"};
    QTest::newRow("2 five decimals") << 2 << tonnes << reversedFrame("1.23456") << L{"1.23456"};
    QTest::newRow("2 point last") << 2 << kg << reversedFrame("012340.") << L{"12.340"};
    QTest::newRow("2 negative") << 2 << kg << reversedFrame("0000500", '-') << L{"-0.500"};
    QTest::newRow("2 blanks before the digits") << 2 << kg << reversedFrame("  12340") << L{"12.340"};
    // The sign is dropped when the value is zero, so the display never shows -0.000.
    QTest::newRow("2 minus zero") << 2 << kg << reversedFrame("0.00000", '-') << L{"0.000"};
    // The first frame has lost its first four characters. Its remains give no reading, and the
    // decoder finds its place again at the next frame.
    QTest::newRow("2 stream from mid-frame, two frames")
        << 2 << kg << (reversedFrame("0012340").mid(4) + reversedFrame("0012340") + reversedFrame("0012360"))
        << L{"12.340", "12.360"};
    QTest::newRow("2 junk before") << 2 << kg << ("\xff\x13=junk" + reversedFrame("0012340")) << L{"12.340"};
    QTest::newRow("2 sign '+' is none") << 2 << kg << reversedFrame("0012340", '+') << L{};
    QTest::newRow("2 letters") << 2 << kg << reversedFrame("0A12340") << L{};
    QTest::newRow("2 blank inside") << 2 << kg << reversedFrame("001 340") << L{};
    QTest::newRow("2 two points") << 2 << kg << reversedFrame("01.2.40") << L{};
    // A frame of the wrong length is dropped whole, without taking the good frame behind it along.
    QTest::newRow("2 one character short, then a frame")
        << 2 << kg << (reversedFrame("012340") + reversedFrame("0012360")) << L{"12.360"};
    QTest::newRow("2 one character long, then a frame")
        << 2 << kg << (reversedFrame("00012340") + reversedFrame("0012360")) << L{"12.360"};
    QTest::newRow("2 cut short") << 2 << kg << reversedFrame("0012340").left(8) << L{};
    // A code 3 frame read by the code 2 decoder: 012.340 backwards is 043.210, a valid weight. The
    // frame alone cannot reveal a wrongly chosen model.
    QTest::newRow("2 the other order reads otherwise") << 2 << tonnes << normalFrame("012.340") << L{"43.21"};

    // 3: '=' frame, sign first, display as it reads.
    QTest::newRow("3 kg") << 3 << kg << normalFrame("0012340") << L{"12.340"};
    QTest::newRow("3 tonnes, point") << 3 << tonnes << normalFrame("012.340") << L{"12.34"};
    QTest::newRow("3 one decimal") << 3 << tonnes << normalFrame("01234.5") << L{"1234.5"};
    QTest::newRow("3 negative") << 3 << kg << normalFrame("0000500", '-') << L{"-0.500"};
    QTest::newRow("3 stream from mid-frame, two frames")
        << 3 << kg << (normalFrame("0012340").mid(3) + normalFrame("0012340") + normalFrame("0012360"))
        << L{"12.340", "12.360"};
    QTest::newRow("3 junk before") << 3 << kg << ("\x02\x03==" + normalFrame("0012340")) << L{"12.340"};
    // The two '=' formats differ in their signs: here a blank is not accepted as one, while in
    // code 2 it is the '+' that is not.
    QTest::newRow("3 sign ' ' is none") << 3 << kg << normalFrame("0012340", ' ') << L{};
    QTest::newRow("3 one character long, then a frame")
        << 3 << kg << (normalFrame("00012340") + normalFrame("0012360")) << L{"12.360"};
    QTest::newRow("3 one character short, then a frame")
        << 3 << kg << (normalFrame("012340") + normalFrame("0012360")) << L{"12.360"};

    // 4: status bytes; the unit comes from the frame, whatever the settings say.
    QTest::newRow("4 long") << 4 << tonnes << statusFrame(a2, kgB, unitC, " 12340") << L{"12.340 稳定"};
    // The short form leaves out the tare, which the empty last argument stands for.
    QTest::newRow("4 short") << 4 << tonnes << statusFrame(a2, kgB, unitC, " 12340", "") << L{"12.340 稳定"};
    QTest::newRow("4 zeros, not blanks") << 4 << kg << statusFrame(a2, kgB, unitC, "012340") << L{"12.340 稳定"};
    // Without a check byte a frame counts once the next one starts, which is why the row ends in a
    // lone 0x02: it completes the second frame.
    QTest::newRow("4 no check byte, the next frame follows")
        << 4 << kg << (statusFrame(a2, kgB, unitC, " 12340", "   500", false) + statusFrame(a2, kgB, unitC, " 12360", "", false) + '\x02')
        << L{"12.340 稳定", "12.360 稳定"};
    // With nothing behind it the frame could still be waiting for its check byte, so no reading is
    // given yet.
    QTest::newRow("4 no check byte, nothing after it yet")
        << 4 << kg << statusFrame(a2, kgB, unitC, " 12340", "   500", false) << L{};
    const CheckedByStartByte checkedByStart = frameCheckedByStartByte();
    // The 0x02 belongs to the first frame as its check byte. Taken for a start, it would shift the
    // second frame by one byte and lose it.
    QTest::newRow("4 check byte 0x02, then a frame")
        << 4 << kg << (checkedByStart.frame + statusFrame(a2, kgB, unitC, " 12360")) << L{checkedByStart.text, "12.360 稳定"};
    // The first frame must be read although the second never completes.
    QTest::newRow("4 check byte 0x02, then the frame cut short")
        << 4 << kg << (checkedByStart.frame + statusFrame(a2, kgB, unitC, " 12360").left(9)) << L{checkedByStart.text};
    QTest::newRow("4 stream from mid-frame, two frames")
        << 4 << kg << (statusFrame(a2, kgB, unitC, " 12340").mid(6) + statusFrame(a2, kgB, unitC, " 12340") + statusFrame(a2, kgB, unitC, " 12360", ""))
        << L{"12.340 稳定", "12.360 稳定"};
    QTest::newRow("4 junk before") << 4 << kg << ("\x02\x02\r\xff" + statusFrame(a2, kgB, unitC, " 12340")) << L{"12.340 稳定"};
    {
        QByteArray bad = statusFrame(a2, kgB, unitC, " 12340");
        // One flipped bit in the check byte is enough to make it wrong for otherwise good data.
        bad.back() = char(bad.back() ^ 0x01);
        QTest::newRow("4 bad check") << 4 << kg << bad << L{};
        QTest::newRow("4 bad check, then a frame") << 4 << kg << (bad + statusFrame(a2, kgB, unitC, " 12360")) << L{"12.360 稳定"};
        QByteArray digit = statusFrame(a2, kgB, unitC, " 12340");
        // The other way round: a digit of the weight is changed and the check byte stays as it
        // was.
        digit[6] = '3';
        QTest::newRow("4 digit changed, check kept") << 4 << kg << digit << L{};
    }
    // The weight has exactly six characters in both forms, and the tare, where sent, has six as
    // well. The rows down to the tare one miss that by a single character.
    QTest::newRow("4 weight one short") << 4 << kg << statusFrame(a2, kgB, unitC, " 1234") << L{};
    QTest::newRow("4 weight one long") << 4 << kg << statusFrame(a2, kgB, unitC, " 123400") << L{};
    QTest::newRow("4 short form, weight one long") << 4 << kg << statusFrame(a2, kgB, unitC, "0123400", "") << L{};
    QTest::newRow("4 tare one short") << 4 << kg << statusFrame(a2, kgB, unitC, " 12340", "  500") << L{};
    QTest::newRow("4 blank inside the weight") << 4 << kg << statusFrame(a2, kgB, unitC, " 12 40") << L{};
    QTest::newRow("4 blanks only") << 4 << kg << statusFrame(a2, kgB, unitC, "      ") << L{};
    // The second status byte carries flags in its low bits: 0x02 is the minus sign, 0x08 motion,
    // 0x01 net and 0x04 overload, each tried alone in this row and the next three.
    QTest::newRow("4 negative") << 4 << kg << statusFrame(a2, kgB | 0x02, unitC, "   500") << L{"-0.500 稳定"};
    QTest::newRow("4 motion") << 4 << kg << statusFrame(a2, kgB | 0x08, unitC, " 12340") << L{"12.340 动态"};
    QTest::newRow("4 net") << 4 << kg << statusFrame(a2, kgB | 0x01, unitC, " 12340") << L{"12.340 稳定 净"};
    QTest::newRow("4 overload") << 4 << kg << statusFrame(a2, kgB | 0x04, unitC, "999999") << L{"超载"};
    // Overload is decided by the flag before the digits are looked at, so dashes in place of a
    // weight do not spoil the frame.
    QTest::newRow("4 overload, no digits") << 4 << kg << statusFrame(a2, kgB | 0x04, unitC, "------") << L{"超载"};
    QTest::newRow("4 bits 5 to 7 not read")
        << 4 << kg << statusFrame(char(0xE2), char(0xD0), char(0xC0), " 12340") << L{"12.340 稳定"};
    // Decimal code 5 means a factor of 10^(2 - 5), so 12340 becomes 12.34. The unit is tonnes
    // although the settings say kg.
    QTest::newRow("4 tonnes") << 4 << kg << statusFrame(0x25, 0x20, 0x22, " 12340") << L{"12.34 稳定"};
    // The same second byte, 0x20, as in the row above: the third byte tells pounds from tonnes
    // here.
    QTest::newRow("4 pounds") << 4 << kg << statusFrame(a2, 0x20, unitC, " 12340") << L{"单位 lb"};
    QTest::newRow("4 grams") << 4 << kg << statusFrame(a2, kgB, 0x21, " 12340") << L{"单位 g"};
    // A unit code without a name is reported by its number and is not taken for a known unit.
    QTest::newRow("4 unit code 3") << 4 << kg << statusFrame(a2, kgB, 0x23, " 12340") << L{"单位 代码3"};
    // Status A bits 0-2: weight = field x 10^(2 - code).
    const char *placed[] = {"12345600", "1234560", "123456", "12345.6", "1234.56", "123.456", "12.3456", "1.23456"};
    // The field is 123456 throughout: code 0 multiplies it by 100 to 12345600, code 2 leaves it
    // alone and code 7 gives 1.23456.
    for (int code = 0; code <= 7; ++code)
        QTest::addRow("4 decimal code %d", code) << 4 << kg << statusFrame(char(0x20 | code), 0x20, 0x22, "123456") << L{QString::fromLatin1(placed[code]) + " 稳定"};
    // 1234 x 100 = 123400 kg, which is 123.400 t. The zeros are not in the frame and have to be
    // added before the change to tonnes.
    QTest::newRow("4 dummy zeros, kg, code 0") << 4 << kg << statusFrame(0x20, kgB, unitC, "  1234") << L{"123.400 稳定"};
    QTest::newRow("4 dummy zeros, kg, code 1") << 4 << kg << statusFrame(0x21, kgB, unitC, " 12345") << L{"123.450 稳定"};
    // Code 3 gives 12345.6 kg, or 12.3456 t, which is rounded to three decimals, 12.346.
    QTest::newRow("4 one decimal, kg") << 4 << kg << statusFrame(0x23, kgB, unitC, "123456") << L{"12.346 稳定"};

    // 5: text lines.
    QTest::newRow("5 stable") << 5 << tonnes << QByteArray("ST,GS,+012340.0kg\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 moving") << 5 << kg << QByteArray("US,GS,+012340.0kg\r\n") << L{"12.340 动态"};
    QTest::newRow("5 net") << 5 << kg << QByteArray("ST,NT,+012340.0kg\r\n") << L{"12.340 稳定 净"};
    QTest::newRow("5 negative") << 5 << kg << QByteArray("ST,GS,-00500.00kg\r\n") << L{"-0.500 稳定"};
    QTest::newRow("5 space for '+'") << 5 << kg << QByteArray("ST,GS, 012340.0kg\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 seven characters") << 5 << kg << QByteArray("ST,GS,+0012340kg\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 blanks before the digits") << 5 << kg << QByteArray("ST,GS,+ 12340.0kg\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 blank before the unit") << 5 << kg << QByteArray("ST,GS,+012340.0 kg\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 tonnes") << 5 << kg << QByteArray("ST,GS,+012.3400t\r\n") << L{"12.34 稳定"};
    QTest::newRow("5 upper-case unit") << 5 << tonnes << QByteArray("ST,GS,+012340.0KG\r\n") << L{"12.340 稳定"};
    // Only a line without a unit falls back on the settings; this row and the next differ in
    // nothing else but the digits that suit the unit.
    QTest::newRow("5 no unit, settings in kg") << 5 << kg << QByteArray("ST,GS,+012340.0\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 no unit, settings in tonnes") << 5 << tonnes << QByteArray("ST,GS,+0012.340\r\n") << L{"12.34 稳定"};
    QTest::newRow("5 no GS field") << 5 << kg << QByteArray("ST,+012340.0kg\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 no GS field, no unit, space sign") << 5 << kg << QByteArray("US, 012340.0\r\n") << L{"12.340 动态"};
    QTest::newRow("5 line feed only") << 5 << kg << QByteArray("ST,GS,+012340.0kg\n") << L{"12.340 稳定"};
    // The state at the start of the line decides: the digits after OL are not read as a weight.
    QTest::newRow("5 overload") << 5 << kg << QByteArray("OL,GS,+9999999kg\r\n") << L{"超载"};
    QTest::newRow("5 bare OL") << 5 << kg << QByteArray("OL\r\n") << L{"超载"};
    QTest::newRow("5 bare UL") << 5 << kg << QByteArray("UL\r\n") << L{"超载"};
    // Underload is reported with the same reading as overload, since neither gives a usable
    // weight.
    QTest::newRow("5 underload") << 5 << kg << QByteArray("UL,GS,-9999999kg\r\n") << L{"超载"};
    QTest::newRow("5 pounds") << 5 << kg << QByteArray("ST,GS,+0027.205lb\r\n") << L{"单位 lb"};
    QTest::newRow("5 grams") << 5 << kg << QByteArray("ST,GS,+500000.0g\r\n") << L{"单位 g"};
    // The rest of a line that began before listening started has no state in front, so it is
    // dropped at its line feed.
    QTest::newRow("5 stream from mid-line, two lines")
        << 5 << kg << QByteArray("40.0kg\r\nST,GS,+012340.0kg\r\nST,GS,+012360.0kg\r\n") << L{"12.340 稳定", "12.360 稳定"};
    QTest::newRow("5 junk lines before") << 5 << kg << QByteArray("\xff\x13\r\n\r\nxx\nST,GS,+012340.0kg\r\n") << L{"12.340 稳定"};
    // The line feed ends a line; after the carriage return alone the text is still held back.
    QTest::newRow("5 no line feed yet") << 5 << kg << QByteArray("ST,GS,+012340.0kg\r") << L{};
    // After the sign the weight has seven or eight characters, the point included: 0012340 and
    // 012340.0 are read above, 2340.0 and 0012340.0 are not.
    QTest::newRow("5 six characters") << 5 << kg << QByteArray("ST,GS,+2340.0kg\r\n") << L{};
    QTest::newRow("5 nine characters") << 5 << kg << QByteArray("ST,GS,+0012340.0kg\r\n") << L{};
    // The sign is required even for a positive weight; a space will do, as shown above, but
    // leaving it out makes the line invalid.
    QTest::newRow("5 no sign") << 5 << kg << QByteArray("ST,GS,012340.0kg\r\n") << L{};
    QTest::newRow("5 unknown state") << 5 << kg << QByteArray("XX,GS,+012340.0kg\r\n") << L{};
    QTest::newRow("5 letters in the weight") << 5 << kg << QByteArray("ST,GS,+01A340.0kg\r\n") << L{};
    QTest::newRow("5 two points") << 5 << kg << QByteArray("ST,GS,+01.234.0kg\r\n") << L{};
    QTest::newRow("5 unit with a digit") << 5 << kg << QByteArray("ST,GS,+012340.0k9\r\n") << L{};
}
// clang-format on

void TestFormats::decodes() {
    QFETCH(int, model);
    QFETCH(QString, unit);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    QCOMPARE(decodeAll(model, unit, {bytes}), expected);
}

// clang-format off
void TestFormats::splitAnywhereGivesTheSameReadings_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("2") << 2 << (reversedFrame("0012340") + reversedFrame("0000500", '-')) << QStringList{"12.340", "-0.500"};
    QTest::newRow("3") << 3 << (normalFrame("0012340") + normalFrame("0000500", '-')) << QStringList{"12.340", "-0.500"};
    // 0x0A sets two flags at once, 0x08 for motion and 0x02 for the minus sign, hence -0.500 and
    // 动态.
    QTest::newRow("4 long and short")
        << 4 << (statusFrame(a2, kgB, unitC, " 12340") + statusFrame(a2, kgB | 0x0A, unitC, "   500", ""))
        << QStringList{"12.340 稳定", "-0.500 动态"};
    QTest::newRow("4 without check bytes")
        << 4 << (statusFrame(a2, kgB, unitC, " 12340", "   500", false) + statusFrame(a2, kgB | 0x0A, unitC, "   500", "", false) + '\x02')
        << QStringList{"12.340 稳定", "-0.500 动态"};
    const CheckedByStartByte checkedByStart = frameCheckedByStartByte();
    // Two such frames in a row put the check byte 0x02 directly before the start byte 0x02. A cut
    // between them leaves the decoder to judge the first without seeing what follows.
    QTest::newRow("4 check byte 0x02") << 4 << (checkedByStart.frame + checkedByStart.frame) << QStringList(2, checkedByStart.text);
    QTest::newRow("5") << 5 << QByteArray("ST,GS,+012340.0kg\r\nUS,NT,-00500.00kg\r\n") << QStringList{"12.340 稳定", "-0.500 动态 净"};
}
// clang-format on

void TestFormats::splitAnywhereGivesTheSameReadings() {
    // A line read mid-frame: the kept part and the next read make the frame whole again.
    QFETCH(int, model);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    // Both ends are included, so a read with no bytes at all, before or after the whole stream, is
    // tried as well.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        QCOMPARE(decodeAll(model, kg, {stream.left(cut), stream.mid(cut)}), expected);
    QList<QByteArray> bytes;
    // The hardest split: no read holds more than one byte, so each frame has to be put together
    // from what the decoder kept.
    for (const char c : stream)
        bytes << QByteArray(1, c);
    QCOMPARE(decodeAll(model, kg, bytes), expected);
}

void TestFormats::modelCodesNameTheirDecoders() {
    QList<qint32> listed;
    // Ties the list of formats to makeDecoder(): a code added to the list without a decoder fails
    // here.
    for (const weightframe::ModelFormat &format : weightframe::modelFormats()) {
        listed << format.code;
        QVERIFY(weightframe::makeDecoder(format.code, kg));
    }
    // The order counts too, so a new format has to be added to this list in its place.
    QCOMPARE(listed, (QList<qint32>{1, 2, 3, 4, 5}));
    // A code outside the list gives a null decoder, which callers have to test for.
    for (const qint32 code : {0, -1, 6, 100})
        QVERIFY(!weightframe::makeDecoder(code, kg));
}

// clang-format off
void TestFormats::noisyLineNeverOffersAnotherWeight_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<QByteArray>("good");  // a frame of 12.340 t
    // Two flipped bits: a check of a few bits can be passed that way.
    QTest::addColumn<bool>("twoFlips");
    QTest::addColumn<bool>("hasCheck");

    const QByteArray code1 = weightframe::encode("+0123400");
    const QByteArray code4 = statusFrame(a2, kgB, unitC, " 12340");
    // The same frame appears twice, once with single flips, which its check is expected to catch,
    // and once with pairs, of which some are expected to get through.
    QTest::newRow("1") << 1 << code1 << false << true;
    QTest::newRow("1, two flips") << 1 << code1 << true << true;
    QTest::newRow("2") << 2 << reversedFrame("12340.0") << false << false;
    QTest::newRow("3") << 3 << normalFrame("12340.0") << false << false;
    QTest::newRow("4") << 4 << code4 << false << true;
    QTest::newRow("4, two flips") << 4 << code4 << true << true;
    // The last argument leaves out the check byte, so hasCheck is false and the stricter rule
    // below applies.
    QTest::newRow("4 without its check") << 4 << statusFrame(a2, kgB, unitC, " 12340", "   500", false) << false << false;
    QTest::newRow("5") << 5 << QByteArray("ST,GS,+012340.0kg\r\n") << false << false;
    // The indicator itself reports motion here, so the right weight is shown but never becomes
    // confirmable.
    QTest::newRow("5, weight moving") << 5 << QByteArray("US,GS,+012340.0kg\r\n") << false << false;
}
// clang-format on

void TestFormats::noisyLineNeverOffersAnotherWeight() {
    // A steady 12.340 t, sent ten times a second for three seconds, with every way of damaging
    // one frame in the middle by one bit (or by two): no other weight is ever offered, and on a
    // line without a check none is even shown live.
    QFETCH(int, model);
    QFETCH(QByteArray, good);
    QFETCH(bool, twoFlips);
    QFETCH(bool, hasCheck);
    const QString sent = QStringLiteral("12.340");
    // Only the code 5 line starting with US reports motion; the others are steady and must be
    // confirmable at the end.
    const bool settles = !good.startsWith("US");
    const qsizetype bits = good.size() * 8;
    int wrongReadings = 0;
    for (qsizetype first = 0; first < bits; ++first) {
        // For single flips second starts at bits, so the loop runs once and flips nothing more.
        // For pairs it runs from first + 1 up to bits, and that last round damages one bit only. A
        // 19-byte line has 152 bits and so 152 single flips.
        for (qsizetype second = twoFlips ? first + 1 : bits; second <= bits; ++second) {
            QByteArray damaged = good;
            // Bits are counted through the whole frame: bit 10 is bit 2 of byte 1.
            damaged[first / 8] = char(damaged[first / 8] ^ (1 << (first % 8)));
            if (second < bits)
                damaged[second / 8] = char(damaged[second / 8] ^ (1 << (second % 8)));
            // Decoder and judge are new for each kind of damage, so nothing left over from the
            // previous one can hide or cause a failure.
            const std::unique_ptr<weightframe::FormatDecoder> decoder =
                weightframe::makeDecoder(model, kg);
            ReadingJudge judge;
            ScaleState state;
            for (int i = 0; i < 30; ++i) {
                const qint64 at = i * 100;
                // Frame 10, at 1000 ms, is the damaged one. The reading is copied because its time
                // is set here, and the judge and its state are then both given that same time.
                for (weightframe::Reading r : decoder->feed(i == 10 ? damaged : good)) {
                    r.atMs = at;
                    // Overloads and refused units do not count: only a different weight is the
                    // kind of error meant here.
                    if (r.isWeight() && r.text != sent)
                        ++wrongReadings;
                    judge.add(r);
                }
                // Asked after each frame and not just at the end, since a wrong weight that could
                // be confirmed for a tenth of a second would already be too much.
                state = judge.state(at);
                if (state.text.isEmpty() || state.text == sent)
                    continue;
                const QByteArray where = damaged.toHex(' ') + " frame " + QByteArray::number(i);
                QVERIFY2(!state.confirmable(), where.constData());
                // Where no check can reject the damage, the other weight must not even count as
                // fresh. With a check, a pair of flips that passes it may show briefly but still
                // must not be confirmable.
                if (!hasCheck)
                    QVERIFY2(!state.fresh, where.constData());
            }
            // Nineteen good frames follow the damaged one, and by the last of them the right
            // weight has to be back.
            QCOMPARE(state.text, sent);
            QCOMPARE(state.confirmable(), settles);
        }
    }
    // The damage did reach the decoder: the line, not the decoder, is being judged.
    if (!hasCheck || twoFlips)
        QVERIFY(wrongReadings > 0);
}

// No application object is made: the decoders and the judge are called directly and their times
// are passed in, so no event loop is needed.
QTEST_APPLESS_MAIN(TestFormats)
#include "tst_formats.moc"
