#include "core/scale/framedecoder.h"

#include <algorithm>
#include <cmath>

namespace weightframe {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The indicator places the point at most five digits from the right: any other
// decimal-places byte is a damaged frame.
bool placesByteValid(char c) {
    return c >= '0' && c <= '5';
}

// A start byte at `at` followed by eight bytes, their check characters and the end byte.
bool isWholeFrame(QByteArrayView b, qsizetype at) {
    if (b.size() - at < frameSize || b[at] != startByte || b[at + 11] != endByte ||
        !placesByteValid(b[at + 8]))
        return false;
    unsigned check = 0;
    for (qsizetype i = 1; i <= 8; ++i)
        check ^= static_cast<unsigned char>(b[at + i]);
    const int high = hexValue(b[at + 9]);
    const int low = hexValue(b[at + 10]);
    return high >= 0 && low >= 0 && unsigned(high * 16 + low) == check;
}

// The number text of a frame read from its first byte: the sign, the six digits and, for a
// decimal-places byte "1".."5", a point before the last d digits. Short bytes give what they
// hold.
QString numberText(QByteArrayView frame) {
    const qsizetype n = frame.size();
    const int places = n > 8 ? static_cast<unsigned char>(frame[8]) : 0;
    QString text;
    if (n > 1)
        text += QChar(static_cast<unsigned char>(frame[1]));
    for (qsizetype i = 2; i <= std::min<qsizetype>(7, n - 1); ++i) {
        text += QChar(static_cast<unsigned char>(frame[i]));
        if (i != 7 && i + places == 55)
            text += u'.';
    }
    return text;
}

// A frame carries at most eight digits and six decimals: fixed notation with six decimals is
// exact, and the general form is that without its trailing zeros (never an exponent).
QString generalForm(double v) {
    QString text = QString::number(v, 'f', 6);
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    if (text == QStringLiteral("-0"))
        text = QStringLiteral("0");
    return text;
}

}  // namespace

Reading weightReading(double v, bool checked, const QString &unitText) {
    Reading r;
    r.checked = checked;
    if (unitText == QStringLiteral("公斤")) {
        r.kilograms = v;
        // Rounded in whole kilograms first: v holds the indicator's decimal digits, and
        // 12345.5 kg is 12.346 t, where v * 0.001 in binary would round down.
        r.text = QString::number(std::round(v) / 1000.0, 'f', 3);
        if (r.text == QStringLiteral("-0.000"))
            r.text.remove(0, 1);
    } else {
        r.kilograms = v * 1000;
        r.text = generalForm(v);
    }
    return r;
}

std::optional<double> parseNumber(QString text) {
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
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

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

QList<Reading> HuntingDecoder::feed(QByteArrayView bytes) {
    QByteArray buffer = tail_ + bytes.toByteArray();
    tail_.clear();
    QList<Reading> readings;
    // Hunt for each marker; one too close to the end may begin a frame the next bytes end.
    for (qsizetype at = buffer.indexOf(marker_); at >= 0; at = buffer.indexOf(marker_, at)) {
        Match m = match(QByteArrayView(buffer).sliced(at));
        if (m.result == Match::Result::NeedMore) {
            tail_ = buffer.mid(at);
            break;
        }
        if (m.result == Match::Result::NoFrame) {
            ++at;
            continue;
        }
        readings.append(std::move(m.reading));
        at += m.length;
    }
    return readings;
}

QList<Reading> Decoder::feed(QByteArrayView bytes) {
    // A kept tail begins with a start byte: only fresh bytes can be bare.
    if (tail().isEmpty() && !bytes.contains(startByte) && !bytes.contains(endByte)) {
        QList<Reading> readings;
        if (bytes.size() > 8 && !placesByteValid(bytes[8]))
            return readings;
        if (const std::optional<double> v = parseNumber(numberText(bytes)))
            readings.append(weightReading(*v, false, unitText_));
        return readings;
    }
    return HuntingDecoder::feed(bytes);
}

HuntingDecoder::Match Decoder::match(QByteArrayView b) const {
    if (b.size() < frameSize)
        return needMore();
    if (!isWholeFrame(b, 0))
        return noFrame();
    const QByteArrayView whole = b.first(frameSize);
    Reading r;
    if (const std::optional<double> v = parseNumber(numberText(whole))) {
        r = weightReading(*v, true, unitText_);
    } else {
        r.kind = Reading::Kind::Overload;
        r.checked = true;
    }
    r.verified = true;
    return frame(frameSize, r);
}

}  // namespace weightframe

std::optional<weightframe::Reading> decodeFrame(QByteArrayView buffer, const QString &unitText) {
    weightframe::Decoder decoder(unitText);
    const QList<weightframe::Reading> readings = decoder.feed(buffer);
    if (readings.isEmpty())
        return std::nullopt;
    return readings.first();
}
