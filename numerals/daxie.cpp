#include "numerals/daxie.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "common/error.h"

namespace {

constexpr qint64 unitsPerOne = 10000;

constexpr char16_t digitChars[10] = {u'零', u'壹', u'贰', u'叁', u'肆',
                                     u'伍', u'陆', u'柒', u'捌', u'玖'};
// Unit of the digit at power of ten k; 0 is no unit.
constexpr char16_t unitChars[12] = {0,     u'拾', u'佰', u'仟', u'万', u'拾',
                                    u'佰', u'仟', u'亿', u'拾', u'佰', u'仟'};

bool isBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a plain decimal number with "." as the point, whatever the machine's locale:
// blanks, an optional sign, digits with an optional point and fraction, an optional
// exponent, blanks. Anything else, infinities and NaN included, is refused.
bool parseFloat(const QString &text, double *out) {
    const char16_t *s = reinterpret_cast<const char16_t *>(text.utf16());
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    const qsizetype size = end - begin;
    if (size == 0)
        return false;

    // from_chars wants bytes and no "+": copy the ASCII text, checking its shape on the way.
    std::array<char, 64> small;
    std::vector<char> large;
    char *b = small.data();
    if (size > qsizetype(small.size())) {
        large.resize(std::size_t(size));
        b = large.data();
    }
    qsizetype n = 0;
    for (qsizetype i = begin; i < end; ++i) {
        if (s[i] > 0x7f)
            return false;
        b[n++] = char(s[i]);
    }

    qsizetype i = 0;
    bool negative = false;
    if (b[i] == '+' || b[i] == '-')
        negative = b[i++] == '-';
    const qsizetype mantissa = i;
    qsizetype digits = 0;
    qsizetype magnitude = 0;  // one above the decimal exponent of the first non-zero digit
    bool seenNonZero = false, afterPoint = false;
    for (; i < n; ++i) {
        const char c = b[i];
        if (isDigit(c)) {
            ++digits;
            if (c != '0')
                seenNonZero = true;
            if (seenNonZero && !afterPoint)
                ++magnitude;
            else if (!seenNonZero && afterPoint)
                --magnitude;
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    long exponent = 0;
    if (i < n && (b[i] == 'e' || b[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (b[i] == '+' || b[i] == '-'))
            negativeExponent = b[i++] == '-';
        const qsizetype first = i;
        for (; i < n && isDigit(b[i]); ++i)
            if (exponent < 100000)
                exponent = exponent * 10 + (b[i] - '0');
        if (i == first)
            return false;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != n)
        return false;

    double v = 0;
    const auto [ptr, ec] = std::from_chars(b + mantissa, b + n, v);
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold reads as zero; too large is not a number the program can use.
        if (!seenNonZero || magnitude + exponent > 0)
            return false;
        v = 0;
    } else if (ec != std::errc() || ptr != b + n || !std::isfinite(v)) {
        return false;
    }
    *out = negative ? -v : v;
    return true;
}

// The general form of a positive finite value with 15 significant digits and "." as the
// point: plain for decimal exponents -5 to 14, otherwise mantissa, "E" and exponent.
// Returns the length written to `out`, which must hold 32 characters.
int generalText(double a, char *out) {
    char sci[32];
    const auto result = std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, 14);
    // sci is "d.ddddddddddddddde[+-]xx"
    char digits[15];
    int count = 0;
    const char *p = sci;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            digits[count++] = *p;
    ++p;
    const bool negativeExponent = *p == '-';
    ++p;
    int e = 0;
    for (; p < result.ptr; ++p)
        e = e * 10 + (*p - '0');
    if (negativeExponent)
        e = -e;
    int significant = count;  // without trailing zeros
    while (significant > 1 && digits[significant - 1] == '0')
        --significant;

    int n = 0;
    if (e >= -5 && e <= 14) {
        if (e >= 0) {
            for (int d = 0; d <= e; ++d)
                out[n++] = digits[d];
            if (significant > e + 1) {
                out[n++] = '.';
                for (int d = e + 1; d < significant; ++d)
                    out[n++] = digits[d];
            }
        } else {
            out[n++] = '0';
            out[n++] = '.';
            for (int z = -1; z > e; --z)
                out[n++] = '0';
            for (int d = 0; d < significant; ++d)
                out[n++] = digits[d];
        }
    } else {
        out[n++] = digits[0];
        if (significant > 1) {
            out[n++] = '.';
            for (int d = 1; d < significant; ++d)
                out[n++] = digits[d];
        }
        out[n++] = 'E';
        if (e < 0) {
            out[n++] = '-';
            e = -e;
        }
        char exponent[8];
        int m = 0;
        do {
            exponent[m++] = char('0' + e % 10);
            e /= 10;
        } while (e);
        while (m)
            out[n++] = exponent[--m];
    }
    return n;
}

// The capitals of the plain digits t[0..length), with 负 in front for a negative value.
QString capitals(const char *t, int length, bool negative) {
    int point = 0;  // 1-based position of the point, 0 for a whole number
    for (int i = 0; i < length; ++i)
        if (t[i] == '.') {
            point = i + 1;
            break;
        }
    // Twelve integer digits at most, and eleven when a fraction follows.
    if (point >= 13)
        return QStringLiteral("零");
    if (point == 0) {
        point = length + 1;
        if (point > 13)
            return QStringLiteral("零");
    }

    // 负, then two characters for each digit of the twelve-digit integer part, the point and
    // the fraction digits: 48 is ample.
    char16_t out[48];
    int n = 0;
    if (negative)
        out[n++] = u'负';
    int zeros = 0;  // zero digits passed since the last digit or group unit written
    bool integerPart = true;
    for (int i = 1; i <= length; ++i) {
        const char c = t[i - 1];
        if (c == '.') {
            out[n++] = u'点';
            integerPart = false;
            continue;
        }
        if (!isDigit(c))
            throw ConversionError(
                QStringLiteral("\"%1\" is an invalid integer").arg(QLatin1Char(c)));
        const int d = c - '0';
        if (!integerPart) {
            out[n++] = digitChars[d];
            continue;
        }
        const int k = point - 1 - i;
        if (d == 0) {
            ++zeros;
            // A group unit stands at its place even over a zero digit, except for an all-zero
            // 万 group, whose zeros then count towards the next 零.
            if (k == 0 || k == 8 || (k == 4 && zeros < 4)) {
                if (unitChars[k])
                    out[n++] = unitChars[k];
                zeros = 0;
            }
        } else {
            if (zeros > 0) {
                out[n++] = u'零';
                zeros = 0;
            }
            out[n++] = digitChars[d];
            if (unitChars[k])
                out[n++] = unitChars[k];
        }
    }
    return QString(reinterpret_cast<const QChar *>(out), n);
}

}  // namespace

QString daxie(const QString &text) {
    double v = 0;
    if (!parseFloat(text, &v))
        throw ConversionError(u'"' + text + QStringLiteral("\" is an invalid float"));
    const double a = std::fabs(v);
    if (!(a > 0))
        return QStringLiteral("零");

    char t[32];
    const int length = generalText(a, t);
    return capitals(t, length, v < 0);
}

QString daxie(qint64 decimalUnits) {
    if (decimalUnits == 0)
        return QStringLiteral("零");
    const quint64 magnitude =
        decimalUnits < 0 ? quint64(0) - quint64(decimalUnits) : quint64(decimalUnits);
    // The digits as the text form writes them: the whole part, then the fraction without its
    // trailing zeros.
    char t[32];
    int length = int(std::to_chars(t, t + sizeof t, magnitude / quint64(unitsPerOne)).ptr - t);
    const bool whole = magnitude >= quint64(unitsPerOne);
    int significant = whole ? length : 0;
    if (quint64 fraction = magnitude % quint64(unitsPerOne)) {
        t[length++] = '.';
        for (quint64 scale = quint64(unitsPerOne) / 10; fraction; scale /= 10) {
            const char digit = char('0' + fraction / scale);
            t[length++] = digit;
            if (whole || digit != '0' || significant > 0)
                ++significant;
            fraction %= scale;
        }
    }
    // Beyond fifteen significant digits the text form rounds: write what it writes.
    if (significant > 15)
        return daxie((decimalUnits < 0 ? QStringLiteral("-") : QString()) +
                     QString::fromLatin1(t, length));
    return capitals(t, length, decimalUnits < 0);
}
