/*
 * Finds a weight frame in raw serial bytes and turns its sign, digits and decimal places into a
 * weight text. decodeFrame() cuts the buffer where frameStart() points, builds a number text, lets
 * parseNumber() judge it and then formats the value. A frame with a good check wins over an
 * earlier one without; when none has a good check, a merely plausible frame is still decoded.
 * checkChars() and encode() work in the opposite direction and build frames.
 */
#include "forms/scale/framedecoder.h"

#include <algorithm>

#include "data/errors.h"
#include "data/value.h"

namespace weightframe {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A sign and six digits after the start byte at `at`; the decimal-places byte is not judged.
bool looksLikeFrame(QByteArrayView b, qsizetype at) {
    // Reads up to at + 7, so the caller must have made sure of bodySize bytes from `at`.
    const char sign = b[at + 1];
    if (sign != '+' && sign != '-' && sign != ' ')
        return false;
    for (qsizetype i = 2; i <= 7; ++i)
        if (!isDigit(b[at + i]))
            return false;
    return true;
}

bool hasGoodTrailer(QByteArrayView b, qsizetype at) {
    unsigned check = 0;
    for (qsizetype i = 1; i <= 8; ++i)
        check ^= static_cast<unsigned char>(b[at + i]);
    const int high = hexValue(b[at + 9]);
    const int low = hexValue(b[at + 10]);
    // hexValue() gives -1 for a character that is not hex, so both signs are tested before the
    // conversion to unsigned. Lower-case check characters pass too.
    return high >= 0 && low >= 0 && unsigned(high * 16 + low) == check && b[at + 11] == endByte;
}

}  // namespace

// Example: "+0012340" (sign +, digits 001234, decimals 0) has the XOR 0x1F and gives "1F".
QByteArray checkChars(QByteArrayView signToDecimals) {
    unsigned check = 0;
    for (char c : signToDecimals)
        check ^= static_cast<unsigned char>(c);
    static constexpr char hex[] = "0123456789ABCDEF";
    const char chars[2] = {hex[(check >> 4) & 0xF], hex[check & 0xF]};
    return QByteArray(chars, 2);
}

QByteArray encode(QByteArrayView signToDecimals) {
    QByteArray frame;
    frame.reserve(frameSize);
    frame += startByte;
    frame += signToDecimals;
    frame += checkChars(signToDecimals);
    frame += endByte;
    return frame;
}

qsizetype frameStart(QByteArrayView buffer) {
    qsizetype plausible = -1;
    for (qsizetype at = 0; buffer.size() - at >= bodySize; ++at) {
        if (buffer[at] != startByte || !looksLikeFrame(buffer, at))
            continue;
        // The trailer is read only when all 12 bytes are there; a frame cut off after its body can
        // still be the plausible one.
        if (buffer.size() - at >= frameSize && hasGoodTrailer(buffer, at))
            return at;
        if (plausible < 0)
            plausible = at;
    }
    return plausible >= 0 ? plausible : 0;
}

}  // namespace weightframe

namespace {

// Optional sign, digits, optional point; bytes below 33 at either end are ignored and a NUL
// ends the text.
bool parseNumber(QString text, double *v) {
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() < 33)
        ++begin;
    while (end > begin && text[end - 1].unicode() < 33)
        --end;
    text = text.mid(begin, end - begin);

    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            ++digits;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0)
        return false;
    bool ok = false;
    *v = text.toDouble(&ok);
    return ok;
}

}  // namespace

QString decodeFrame(QByteArrayView buffer, const QString &unitText) {
    const QByteArrayView frame = buffer.sliced(weightframe::frameStart(buffer));
    const qsizetype n = frame.size();
    // The point goes before the last d of the six digits for a decimal-places byte "1".."5".
    const int places = n > 8 ? static_cast<unsigned char>(frame[8]) : 0;

    QString text;
    if (n > 1)
        text += QChar(static_cast<unsigned char>(frame[1]));
    // The places byte is used as its ASCII code: '2' is 50, so the point follows index 5 and
    // 001234 becomes 0012.34. With '0' the match would fall on index 7, which is excluded. A short
    // buffer just gives fewer digits.
    for (qsizetype i = 2; i <= std::min<qsizetype>(7, n - 1); ++i) {
        text += QChar(static_cast<unsigned char>(frame[i]));
        if (i != 7 && i + places == 55)
            text += u'.';
    }

    double v = 0;
    if (!parseNumber(text, &v))
        throw ConversionError(QStringLiteral("“%1”不是有效的数值").arg(text));

    if (unitText == QStringLiteral("公斤")) {
        QString tonnes = QString::number(v * 0.001, 'f', 3);
        // A small negative load such as -0.4 kg rounds to "-0.000"; the sign is dropped so that
        // zero has one form.
        if (tonnes == QStringLiteral("-0.000"))
            tonnes.remove(0, 1);
        return tonnes;
    }
    return Value::formatReal(v);
}
