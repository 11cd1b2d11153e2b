#include "core/scale/formats.h"

#include <algorithm>
#include <array>

namespace weightframe {

namespace {

// `weightReading` compares the unit with exactly this text and takes any other for tonnes, so a
// "kg" from an indicator must be turned into it first.
const QString kilograms = QStringLiteral("公斤");
const QString tonnes = QStringLiteral("吨");

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isDisplayChar(char c) {
    return isDigit(c) || c == '.' || c == ' ';
}

// Stricter than `isDisplayChar`: a status frame gives the place of its point in status A, so a '.'
// among its digits means damage.
bool isDigitOrSpace(char c) {
    return isDigit(c) || c == ' ';
}

bool allOf(QByteArrayView bytes, bool (*test)(char)) {
    return std::all_of(bytes.begin(), bytes.end(), test);
}

// Carries the unit but no weight, so that an unsupported unit is told apart from a damaged frame.
Reading refusedUnit(QString unit) {
    Reading r;
    r.kind = Reading::Kind::RefusedUnit;
    r.checked = true;
    r.unit = std::move(unit);
    return r;
}

Reading overloadReading() {
    Reading r;
    r.kind = Reading::Kind::Overload;
    r.checked = true;
    return r;
}

// Each code here needs its case in `makeDecoder`, which otherwise returns null for it.
constexpr std::array<ModelFormat, 5> formats{{
    {1, u"STX 帧，异或校验", u"02、符号、六位数字、小数位数、两位校验字符、03"},
    {2, u"“=”帧，数字倒序", u"“=”、七位显示字符（低位在前，含小数点）、符号 0 或 -"},
    {3, u"“=”帧，数字正序", u"“=”、符号 0 或 -、七位显示字符（高位在前，含小数点）"},
    {4, u"状态字节连续输出",
     u"02、状态字节 A B C、六位重量、六位皮重（短格式无）、0D、校验字节（可无）"},
    {5, u"文本行 ST/US/OL", u"ST/US/OL，GS/NT，符号、重量、单位（kg、t 或无），回车换行"},
}};

}  // namespace

HuntingDecoder::Match EqualsFrameDecoder::match(QByteArrayView b) const {
    if (b.size() < frameSize)
        return needMore();
    const char sign = reversed_ ? b[frameSize - 1] : b[1];
    if (sign != '0' && sign != '-')
        return noFrame();
    QByteArray display = b.sliced(reversed_ ? 1 : 2, 7).toByteArray();
    if (reversed_)
        std::reverse(display.begin(), display.end());
    if (!allOf(display, isDisplayChar))
        return noFrame();
    // Longer than the layout: the byte after the frame goes on with its characters.
    if (b.size() > frameSize && (isDisplayChar(b[frameSize]) || b[frameSize] == '-'))
        return noFrame();
    std::optional<DisplayNumber> n = parseNumber(QString::fromLatin1(display));
    if (!n)
        return noFrame();
    if (sign == '-')
        n->digits = -n->digits;
    return frame(frameSize, weightReading(*n, true, unitText_));
}

// Makes the low seven bits of the whole sum zero: for 0x02 0x41 the sum is 0x43 and the check
// 0x3D, together 0x80.
char StatusFrameDecoder::checkByte(QByteArrayView bytes) {
    unsigned sum = 0;
    for (const char c : bytes)
        sum += static_cast<unsigned char>(c);
    return static_cast<char>((0u - sum) & 0x7F);
}

HuntingDecoder::Match StatusFrameDecoder::match(QByteArrayView b) const {
    if (b.size() < shortSize)
        return needMore();
    qsizetype end = 0;  // where the 0x0D is
    if (b[shortSize - 1] == '\r') {
        end = shortSize - 1;
    } else if (b.size() < longSize) {
        return needMore();
    } else if (b[longSize - 1] == '\r') {
        end = longSize - 1;
    } else {
        return noFrame();
    }
    // Whether a check byte follows shows only in the byte after the 0x0D.
    if (b.size() < end + 2)
        return needMore();
    qsizetype length = 0;
    const bool verified = b[end + 1] == checkByte(b.first(end + 1));
    if (verified)
        length = end + 2;
    else if (b[end + 1] == startByte)
        length = end + 1;
    else
        return noFrame();

    const QByteArrayView weight = b.sliced(4, 6);
    if (end == longSize - 1 && !allOf(b.sliced(10, 6), isDigitOrSpace))
        return noFrame();
    const auto statusA = static_cast<unsigned char>(b[1]);
    const auto statusB = static_cast<unsigned char>(b[2]);
    const auto statusC = static_cast<unsigned char>(b[3]);
    const bool overload = statusB & 0x04;
    // Out of range the weight characters may hold anything printable.
    if (!allOf(weight, overload ? [](char c) { return c >= 0x20 && c < 0x7F; } : isDigitOrSpace))
        return noFrame();

    QString unit;
    switch (statusC & 0x07) {
        case 0:
            unit = (statusB & 0x10) ? QStringLiteral("kg") : QStringLiteral("lb");
            break;
        case 1:
            unit = QStringLiteral("g");
            break;
        case 2:
            unit = QStringLiteral("t");
            break;
        default:
            unit = QStringLiteral("代码%1").arg(statusC & 0x07);
            break;
    }
    if (unit != QStringLiteral("kg") && unit != QStringLiteral("t")) {
        Reading refused = refusedUnit(unit);
        refused.verified = verified;
        return frame(length, refused);
    }

    Reading r;
    if (overload) {
        r = overloadReading();
    } else {
        std::optional<DisplayNumber> n = parseNumber(QString::fromLatin1(weight));
        if (!n)
            return noFrame();
        // Code 0 and 1 show dummy zeros, 2 a whole number, 3 to 7 one to five decimals.
        n->places += int(statusA & 0x07) - 2;
        if (statusB & 0x02)
            n->digits = -n->digits;
        r = weightReading(*n, true, unit == QStringLiteral("kg") ? kilograms : tonnes);
    }
    r.moving = (statusB & 0x08) != 0;
    r.net = statusB & 0x01;
    r.verified = verified;
    return frame(length, r);
}

// A line may arrive over several calls: the part after the last line feed waits in `tail_` and is
// put before the next bytes.
QList<Reading> LineDecoder::feed(QByteArrayView bytes) {
    QByteArray buffer = tail_ + bytes.toByteArray();
    tail_.clear();
    QList<Reading> readings;
    qsizetype begin = 0;
    for (qsizetype lf = buffer.indexOf('\n'); lf >= 0; lf = buffer.indexOf('\n', begin)) {
        if (std::optional<Reading> r = readLine(QByteArrayView(buffer).sliced(begin, lf - begin)))
            readings.append(*r);
        begin = lf + 1;
    }
    tail_ = buffer.mid(begin);
    // Keeps the buffer from growing without end on input that has no line feeds. The limit applies
    // to the unfinished rest only, not to complete lines.
    if (tail_.size() > maxLineSize)
        tail_.clear();
    return readings;
}

std::optional<Reading> LineDecoder::readLine(QByteArrayView line) const {
    const QString text = QString::fromLatin1(line).trimmed();  // the CR too
    // Out of range some indicators send the status word alone.
    if (text == u"OL" || text == u"UL")
        return overloadReading();
    if (text.size() < 3 || text[2] != u',')
        return std::nullopt;
    const QStringView status = QStringView(text).first(2);
    const bool overload = status == u"OL" || status == u"UL";
    if (!overload && status != u"ST" && status != u"US")
        return std::nullopt;
    QStringView rest = QStringView(text).sliced(3);
    bool net = false;
    if (rest.startsWith(u"GS,") || rest.startsWith(u"NT,")) {
        net = rest.startsWith(u"NT");
        rest = rest.sliced(3);
    }
    Reading r;
    if (overload) {
        r = overloadReading();
        r.net = net;
        return r;
    }
    if (rest.isEmpty() || (rest[0] != u'+' && rest[0] != u'-' && rest[0] != u' '))
        return std::nullopt;
    const bool negative = rest[0] == u'-';
    rest = rest.sliced(1);
    qsizetype n = 0;
    while (n < rest.size() && rest[n].unicode() < 128 && isDisplayChar(char(rest[n].unicode())))
        ++n;
    QStringView field = rest.first(n);
    const QStringView unit = rest.sliced(n).trimmed();
    // Spaces after the weight part it from the unit; those before it are the weight's own.
    while (field.endsWith(u' '))
        field.chop(1);
    if (field.size() < 7 || field.size() > 8)
        return std::nullopt;
    std::optional<DisplayNumber> number = parseNumber(field.toString());
    if (!number)
        return std::nullopt;
    if (negative)
        number->digits = -number->digits;

    QString unitText;
    if (unit.isEmpty()) {
        unitText = unitText_;
    } else if (unit.compare(u"kg", Qt::CaseInsensitive) == 0) {
        unitText = kilograms;
    } else if (unit.compare(u"t", Qt::CaseInsensitive) == 0) {
        unitText = tonnes;
    } else if (std::all_of(unit.begin(), unit.end(),
                           [](QChar c) { return c.unicode() < 128 && c.isLetter(); })) {
        r = refusedUnit(unit.toString());
        r.net = net;
        return r;
    } else {
        return std::nullopt;
    }
    r = weightReading(*number, true, unitText);
    r.moving = status == u"US";
    r.net = net;
    return r;
}

std::span<const ModelFormat> modelFormats() {
    return formats;
}

// `unitText` does not reach the status decoder, whose frames name their own unit. Callers must be
// ready for null on an unknown code.
std::unique_ptr<FormatDecoder> makeDecoder(qint32 modelCode, const QString &unitText) {
    switch (modelCode) {
        case 1:
            return std::make_unique<Decoder>(unitText);
        case 2:
            return std::make_unique<EqualsFrameDecoder>(true, unitText);
        case 3:
            return std::make_unique<EqualsFrameDecoder>(false, unitText);
        case 4:
            return std::make_unique<StatusFrameDecoder>();
        case 5:
            return std::make_unique<LineDecoder>(unitText);
    }
    return nullptr;
}

}  // namespace weightframe
