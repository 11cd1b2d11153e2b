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

// The number in general form: the digits as sent, without trailing zeros after the point and
// without a point when nothing follows it (never an exponent). A line may carry seven decimals:
// the display keeps six, rounded as a binary number always rounded them.
QString generalForm(DisplayNumber n) {
    if (n.places > 6) {
        QString text = QString::number(double(n.digits) / std::pow(10.0, n.places), 'f', 6);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
        return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
    }
    qint64 magnitude = n.digits < 0 ? -n.digits : n.digits;
    qint64 divisor = 1;
    for (int i = 0; i < n.places; ++i)
        divisor *= 10;
    for (int i = 0; i > n.places; --i)
        magnitude *= 10;
    QString text = QString::number(magnitude / divisor);
    if (n.digits < 0 && magnitude != 0)
        text.prepend(u'-');
    if (const qint64 fraction = magnitude % divisor) {
        QString decimals = QString::number(fraction).rightJustified(n.places, u'0');
        while (decimals.endsWith(u'0'))
            decimals.chop(1);
        text += u'.' + decimals;
    }
    return text;
}

}  // namespace

Reading weightReading(DisplayNumber n, bool checked, const QString &unitText) {
    Reading r;
    r.checked = checked;
    if (unitText == QStringLiteral("公斤")) {
        // Kilograms are the register's thousandths: rounded to whole kilograms, half away from
        // zero (12345.5 kg is 12.346 t), and shown as that.
        r.weight = Weight::fromDigits(n.digits, n.places + 3);
        r.weight.finer = false;
        r.text = r.weight.text();
    } else {
        r.weight = Weight::fromDigits(n.digits, n.places);
        r.text = generalForm(n);
    }
    return r;
}

std::optional<DisplayNumber> parseNumber(QString text) {
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() < 33)
        ++begin;
    while (end > begin && text[end - 1].unicode() < 33)
        --end;

    qsizetype i = begin;
    bool negative = false;
    if (i < end && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    DisplayNumber n;
    int digits = 0;
    bool point = false;
    for (; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            if (++digits > 18)
                return std::nullopt;
            n.digits = n.digits * 10 + (c - u'0');
            if (point)
                ++n.places;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (negative)
        n.digits = -n.digits;
    return n;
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
        if (const std::optional<DisplayNumber> n = parseNumber(numberText(bytes)))
            readings.append(weightReading(*n, false, unitText_));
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
    if (const std::optional<DisplayNumber> n = parseNumber(numberText(whole))) {
        r = weightReading(*n, true, unitText_);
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
