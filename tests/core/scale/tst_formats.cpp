#include <QtTest>
#include <algorithm>

#include "core/scale/formats.h"

namespace {

const QString kg = QStringLiteral("公斤");
const QString tonnes = QStringLiteral("吨");

// One reading as the tables write it: the weight text (or "超载", "单位 X"), then the
// indicator's own word on the load and "净" when it says so.
QString describe(const weightframe::Reading &r) {
    QString text;
    switch (r.kind) {
        case weightframe::Reading::Kind::Weight:
            text = r.text;
            break;
        case weightframe::Reading::Kind::Overload:
            return QStringLiteral("超载");
        case weightframe::Reading::Kind::RefusedUnit:
            return QStringLiteral("单位 ") + r.unit;
    }
    if (r.moving)
        text += *r.moving ? QStringLiteral(" 动态") : QStringLiteral(" 稳定");
    if (r.net)
        text += QStringLiteral(" 净");
    return text;
}

QStringList describe(const QList<weightframe::Reading> &readings) {
    QStringList texts;
    for (const weightframe::Reading &r : readings) {
        if (!r.checked)
            texts << QStringLiteral("<unchecked>");
        texts << describe(r);
    }
    return texts;
}

QStringList decodeAll(int model, const QString &unit, const QList<QByteArray> &reads) {
    const std::unique_ptr<weightframe::FormatDecoder> decoder =
        weightframe::makeDecoder(model, unit);
    QList<weightframe::Reading> readings;
    for (const QByteArray &bytes : reads)
        readings += decoder->feed(bytes);
    return describe(readings);
}

// Model code 2: '=', the seven display characters last first, the sign last.
QByteArray reversedFrame(QByteArray display, char sign = '0') {
    std::reverse(display.begin(), display.end());
    return "=" + display + sign;
}

// Model code 3: '=', the sign, the seven display characters as they read.
QByteArray normalFrame(const QByteArray &display, char sign = '0') {
    return QByteArray("=") + sign + display;
}

// Model code 4: 0x02, status A, B, C, weight, tare (none in the short form), 0x0D and the
// check byte, (-sum) & 0x7F of every byte before it.
QByteArray statusFrame(char a, char b, char c, const QByteArray &weight,
                       const QByteArray &tare = "   500", bool withCheck = true) {
    QByteArray f = QByteArray(1, '\x02') + a + b + c + weight + tare + '\r';
    if (withCheck) {
        unsigned sum = 0;
        for (const char byte : f)
            sum += uchar(byte);
        f += char((0x100 - (sum & 0xFF)) & 0x7F);
    }
    return f;
}

// Status bytes as indicators send them, bit 5 set: A with the decimal code, B with kilograms.
constexpr char a2 = 0x22;     // whole number
constexpr char kgB = 0x30;    // kilograms, gross, positive, in range, settled
constexpr char unitC = 0x20;  // the unit of B

// A frame of model code 4 whose check byte is 0x02, and what it reads.
struct CheckedByStartByte {
    QByteArray frame;
    QString text;
};

CheckedByStartByte frameCheckedByStartByte() {
    for (int kilograms = 0; kilograms < 1000000; ++kilograms) {
        const QByteArray f =
            statusFrame(a2, kgB, unitC, QByteArray::number(kilograms).rightJustified(6));
        if (f.back() == '\x02')
            return {f, QString::number(kilograms / 1000.0, 'f', 3) + QStringLiteral(" 稳定")};
    }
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
    QTest::newRow("2 tonnes, point") << 2 << tonnes << reversedFrame("012.340") << L{"12.34"};
    QTest::newRow("2 five decimals") << 2 << tonnes << reversedFrame("1.23456") << L{"1.23456"};
    QTest::newRow("2 point last") << 2 << kg << reversedFrame("012340.") << L{"12.340"};
    QTest::newRow("2 negative") << 2 << kg << reversedFrame("0000500", '-') << L{"-0.500"};
    QTest::newRow("2 blanks before the digits") << 2 << kg << reversedFrame("  12340") << L{"12.340"};
    QTest::newRow("2 minus zero") << 2 << kg << reversedFrame("0.00000", '-') << L{"0.000"};
    QTest::newRow("2 stream from mid-frame, two frames")
        << 2 << kg << (reversedFrame("0012340").mid(4) + reversedFrame("0012340") + reversedFrame("0012360"))
        << L{"12.340", "12.360"};
    QTest::newRow("2 junk before") << 2 << kg << ("\xff\x13=junk" + reversedFrame("0012340")) << L{"12.340"};
    QTest::newRow("2 sign '+' is none") << 2 << kg << reversedFrame("0012340", '+') << L{};
    QTest::newRow("2 letters") << 2 << kg << reversedFrame("0A12340") << L{};
    QTest::newRow("2 blank inside") << 2 << kg << reversedFrame("001 340") << L{};
    QTest::newRow("2 two points") << 2 << kg << reversedFrame("01.2.40") << L{};
    QTest::newRow("2 one character short, then a frame")
        << 2 << kg << (reversedFrame("012340") + reversedFrame("0012360")) << L{"12.360"};
    QTest::newRow("2 one character long, then a frame")
        << 2 << kg << (reversedFrame("00012340") + reversedFrame("0012360")) << L{"12.360"};
    QTest::newRow("2 cut short") << 2 << kg << reversedFrame("0012340").left(8) << L{};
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
    QTest::newRow("3 sign ' ' is none") << 3 << kg << normalFrame("0012340", ' ') << L{};
    QTest::newRow("3 one character long, then a frame")
        << 3 << kg << (normalFrame("00012340") + normalFrame("0012360")) << L{"12.360"};
    QTest::newRow("3 one character short, then a frame")
        << 3 << kg << (normalFrame("012340") + normalFrame("0012360")) << L{"12.360"};

    // 4: status bytes; the unit comes from the frame, whatever the settings say.
    QTest::newRow("4 long") << 4 << tonnes << statusFrame(a2, kgB, unitC, " 12340") << L{"12.340 稳定"};
    QTest::newRow("4 short") << 4 << tonnes << statusFrame(a2, kgB, unitC, " 12340", "") << L{"12.340 稳定"};
    QTest::newRow("4 zeros, not blanks") << 4 << kg << statusFrame(a2, kgB, unitC, "012340") << L{"12.340 稳定"};
    QTest::newRow("4 no check byte, the next frame follows")
        << 4 << kg << (statusFrame(a2, kgB, unitC, " 12340", "   500", false) + statusFrame(a2, kgB, unitC, " 12360", "", false) + '\x02')
        << L{"12.340 稳定", "12.360 稳定"};
    QTest::newRow("4 no check byte, nothing after it yet")
        << 4 << kg << statusFrame(a2, kgB, unitC, " 12340", "   500", false) << L{};
    const CheckedByStartByte checkedByStart = frameCheckedByStartByte();
    QTest::newRow("4 check byte 0x02, then a frame")
        << 4 << kg << (checkedByStart.frame + statusFrame(a2, kgB, unitC, " 12360")) << L{checkedByStart.text, "12.360 稳定"};
    QTest::newRow("4 check byte 0x02, then the frame cut short")
        << 4 << kg << (checkedByStart.frame + statusFrame(a2, kgB, unitC, " 12360").left(9)) << L{checkedByStart.text};
    QTest::newRow("4 stream from mid-frame, two frames")
        << 4 << kg << (statusFrame(a2, kgB, unitC, " 12340").mid(6) + statusFrame(a2, kgB, unitC, " 12340") + statusFrame(a2, kgB, unitC, " 12360", ""))
        << L{"12.340 稳定", "12.360 稳定"};
    QTest::newRow("4 junk before") << 4 << kg << ("\x02\x02\r\xff" + statusFrame(a2, kgB, unitC, " 12340")) << L{"12.340 稳定"};
    {
        QByteArray bad = statusFrame(a2, kgB, unitC, " 12340");
        bad.back() = char(bad.back() ^ 0x01);
        QTest::newRow("4 bad check") << 4 << kg << bad << L{};
        QTest::newRow("4 bad check, then a frame") << 4 << kg << (bad + statusFrame(a2, kgB, unitC, " 12360")) << L{"12.360 稳定"};
        QByteArray digit = statusFrame(a2, kgB, unitC, " 12340");
        digit[6] = '3';
        QTest::newRow("4 digit changed, check kept") << 4 << kg << digit << L{};
    }
    QTest::newRow("4 weight one short") << 4 << kg << statusFrame(a2, kgB, unitC, " 1234") << L{};
    QTest::newRow("4 weight one long") << 4 << kg << statusFrame(a2, kgB, unitC, " 123400") << L{};
    QTest::newRow("4 short form, weight one long") << 4 << kg << statusFrame(a2, kgB, unitC, "0123400", "") << L{};
    QTest::newRow("4 tare one short") << 4 << kg << statusFrame(a2, kgB, unitC, " 12340", "  500") << L{};
    QTest::newRow("4 blank inside the weight") << 4 << kg << statusFrame(a2, kgB, unitC, " 12 40") << L{};
    QTest::newRow("4 blanks only") << 4 << kg << statusFrame(a2, kgB, unitC, "      ") << L{};
    QTest::newRow("4 negative") << 4 << kg << statusFrame(a2, kgB | 0x02, unitC, "   500") << L{"-0.500 稳定"};
    QTest::newRow("4 motion") << 4 << kg << statusFrame(a2, kgB | 0x08, unitC, " 12340") << L{"12.340 动态"};
    QTest::newRow("4 net") << 4 << kg << statusFrame(a2, kgB | 0x01, unitC, " 12340") << L{"12.340 稳定 净"};
    QTest::newRow("4 overload") << 4 << kg << statusFrame(a2, kgB | 0x04, unitC, "999999") << L{"超载"};
    QTest::newRow("4 overload, no digits") << 4 << kg << statusFrame(a2, kgB | 0x04, unitC, "------") << L{"超载"};
    QTest::newRow("4 bits 5 to 7 not read")
        << 4 << kg << statusFrame(char(0xE2), char(0xD0), char(0xC0), " 12340") << L{"12.340 稳定"};
    QTest::newRow("4 tonnes") << 4 << kg << statusFrame(0x25, 0x20, 0x22, " 12340") << L{"12.34 稳定"};
    QTest::newRow("4 pounds") << 4 << kg << statusFrame(a2, 0x20, unitC, " 12340") << L{"单位 lb"};
    QTest::newRow("4 grams") << 4 << kg << statusFrame(a2, kgB, 0x21, " 12340") << L{"单位 g"};
    QTest::newRow("4 unit code 3") << 4 << kg << statusFrame(a2, kgB, 0x23, " 12340") << L{"单位 代码3"};
    // Status A bits 0-2: weight = field x 10^(2 - code).
    const char *placed[] = {"12345600", "1234560", "123456", "12345.6", "1234.56", "123.456", "12.3456", "1.23456"};
    for (int code = 0; code <= 7; ++code)
        QTest::addRow("4 decimal code %d", code) << 4 << kg << statusFrame(char(0x20 | code), 0x20, 0x22, "123456") << L{QString::fromLatin1(placed[code]) + " 稳定"};
    QTest::newRow("4 dummy zeros, kg, code 0") << 4 << kg << statusFrame(0x20, kgB, unitC, "  1234") << L{"123.400 稳定"};
    QTest::newRow("4 dummy zeros, kg, code 1") << 4 << kg << statusFrame(0x21, kgB, unitC, " 12345") << L{"123.450 稳定"};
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
    QTest::newRow("5 no unit, settings in kg") << 5 << kg << QByteArray("ST,GS,+012340.0\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 no unit, settings in tonnes") << 5 << tonnes << QByteArray("ST,GS,+0012.340\r\n") << L{"12.34 稳定"};
    QTest::newRow("5 no GS field") << 5 << kg << QByteArray("ST,+012340.0kg\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 no GS field, no unit, space sign") << 5 << kg << QByteArray("US, 012340.0\r\n") << L{"12.340 动态"};
    QTest::newRow("5 line feed only") << 5 << kg << QByteArray("ST,GS,+012340.0kg\n") << L{"12.340 稳定"};
    QTest::newRow("5 overload") << 5 << kg << QByteArray("OL,GS,+9999999kg\r\n") << L{"超载"};
    QTest::newRow("5 underload") << 5 << kg << QByteArray("UL,GS,-9999999kg\r\n") << L{"超载"};
    QTest::newRow("5 pounds") << 5 << kg << QByteArray("ST,GS,+0027.205lb\r\n") << L{"单位 lb"};
    QTest::newRow("5 grams") << 5 << kg << QByteArray("ST,GS,+500000.0g\r\n") << L{"单位 g"};
    QTest::newRow("5 stream from mid-line, two lines")
        << 5 << kg << QByteArray("40.0kg\r\nST,GS,+012340.0kg\r\nST,GS,+012360.0kg\r\n") << L{"12.340 稳定", "12.360 稳定"};
    QTest::newRow("5 junk lines before") << 5 << kg << QByteArray("\xff\x13\r\n\r\nxx\nST,GS,+012340.0kg\r\n") << L{"12.340 稳定"};
    QTest::newRow("5 no line feed yet") << 5 << kg << QByteArray("ST,GS,+012340.0kg\r") << L{};
    QTest::newRow("5 six characters") << 5 << kg << QByteArray("ST,GS,+2340.0kg\r\n") << L{};
    QTest::newRow("5 nine characters") << 5 << kg << QByteArray("ST,GS,+0012340.0kg\r\n") << L{};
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
    QTest::newRow("4 long and short")
        << 4 << (statusFrame(a2, kgB, unitC, " 12340") + statusFrame(a2, kgB | 0x0A, unitC, "   500", ""))
        << QStringList{"12.340 稳定", "-0.500 动态"};
    QTest::newRow("4 without check bytes")
        << 4 << (statusFrame(a2, kgB, unitC, " 12340", "   500", false) + statusFrame(a2, kgB | 0x0A, unitC, "   500", "", false) + '\x02')
        << QStringList{"12.340 稳定", "-0.500 动态"};
    const CheckedByStartByte checkedByStart = frameCheckedByStartByte();
    QTest::newRow("4 check byte 0x02") << 4 << (checkedByStart.frame + checkedByStart.frame) << QStringList(2, checkedByStart.text);
    QTest::newRow("5") << 5 << QByteArray("ST,GS,+012340.0kg\r\nUS,NT,-00500.00kg\r\n") << QStringList{"12.340 稳定", "-0.500 动态 净"};
}
// clang-format on

void TestFormats::splitAnywhereGivesTheSameReadings() {
    // A line read mid-frame: the kept part and the next read make the frame whole again.
    QFETCH(int, model);
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    for (qsizetype cut = 0; cut <= stream.size(); ++cut)
        QCOMPARE(decodeAll(model, kg, {stream.left(cut), stream.mid(cut)}), expected);
    QList<QByteArray> bytes;
    for (const char c : stream)
        bytes << QByteArray(1, c);
    QCOMPARE(decodeAll(model, kg, bytes), expected);
}

void TestFormats::modelCodesNameTheirDecoders() {
    QList<qint32> listed;
    for (const weightframe::ModelFormat &format : weightframe::modelFormats()) {
        listed << format.code;
        QVERIFY(weightframe::makeDecoder(format.code, kg));
    }
    QCOMPARE(listed, (QList<qint32>{1, 2, 3, 4, 5}));
    for (const qint32 code : {0, -1, 6, 100})
        QVERIFY(!weightframe::makeDecoder(code, kg));
}

QTEST_APPLESS_MAIN(TestFormats)
#include "tst_formats.moc"
