/*
 * Stores a tagged value in one small byte buffer and converts, compares and formats it. The type
 * tag decides how the buffer is read: a 64-bit integer, a double, inline text, or a pointer to a
 * reference-counted text block. Copies, moves and assignments move the raw bytes and keep the
 * block's count right through retain() and release(). Dates and decimals are plain integers
 * inside, so the helpers at the end turn them into Julian days or text and back.
 */
#include "data/value.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr qint64 msPerDay = 86400000;
constexpr double julianOf1899 = 2415018.5;  // Julian day number of 1899-12-30 00:00
const QDate epoch1899(1899, 12, 30);
}  // namespace

// Expects a value that owns no block: an earlier pointer in the buffer would be overwritten
// without being released. A text of 22 bytes stays inline, one of 23 goes to a block.
void Value::setText(const char *bytes, qsizetype size) {
    type_ = Type::Text;
    if (size <= inlineCapacity) {
        size_ = quint8(size);
        if (size > 0)
            std::memcpy(bytes_, bytes, std::size_t(size));
        return;
    }
    // The block's header and text share one allocation, freed with std::free in release().
    void *raw = std::malloc(sizeof(TextBlock) + std::size_t(size));
    if (!raw) {
        // The tag was set to Text above; Null keeps the destructor from reading a block pointer
        // that was not stored.
        type_ = Type::Null;
        throw std::bad_alloc();
    }
    auto *b = static_cast<TextBlock *>(raw);
    // Raw memory from malloc holds no atomic object until one is constructed in it. The count
    // starts at one for this value.
    new (&b->ref) std::atomic<int>(1);
    b->size = size;
    std::memcpy(b->data, bytes, std::size_t(size));
    // No inline length exceeds 22, so the marker 0xFF cannot be mistaken for one.
    size_ = heapText;
    std::memcpy(bytes_, &b, sizeof b);
}

Value::Value(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    setText(utf8.constData(), utf8.size());
}

Value Value::fromUtf8(const char *bytes, qsizetype size) {
    Value r;
    r.setText(bytes, size);
    return r;
}

// The view points into this value or its block, so it must not outlive the value or a change to
// it.
std::string_view Value::utf8() const noexcept {
    if (type_ != Type::Text)
        return {};
    if (size_ != heapText)
        return std::string_view(bytes_, size_);
    const TextBlock *b = block();
    return std::string_view(b->data, std::size_t(b->size));
}

// Adds an owner for a block already reached through the copied pointer; values without a block
// need nothing.
void Value::retain() const noexcept {
    if (type_ == Type::Text && size_ == heapText)
        block()->ref.fetch_add(1, std::memory_order_relaxed);
}

void Value::release() noexcept {
    if (type_ == Type::Text && size_ == heapText) {
        TextBlock *b = block();
        // fetch_sub returns the count before the subtraction, so 1 means that this was the last
        // owner. The acquire-release order makes the other owners' use of the block finish before
        // it is freed.
        if (b->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            std::free(b);
    }
    // Leaves an empty Null, so that a second release does nothing.
    type_ = Type::Null;
    size_ = 0;
}

Value::Value(const Value &other) noexcept : size_(other.size_), type_(other.type_) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    retain();
}

Value::Value(Value &&other) noexcept : size_(other.size_), type_(other.type_) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    // The block's count stays as it is, because ownership moves over; the source must become Null
    // or its destructor would give up the same block.
    other.type_ = Type::Null;
    other.size_ = 0;
}

Value &Value::operator=(const Value &other) noexcept {
    if (this != &other) {
        // Retained before the release: both values may share one block, whose count must not touch
        // zero in between.
        other.retain();
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        size_ = other.size_;
        type_ = other.type_;
    }
    return *this;
}

Value &Value::operator=(Value &&other) noexcept {
    // Without this test a self-move would release the text and then copy the dangling pointer.
    if (this != &other) {
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        size_ = other.size_;
        type_ = other.type_;
        other.type_ = Type::Null;
        other.size_ = 0;
    }
    return *this;
}

Value::~Value() {
    release();
}

Value Value::integer(qint64 v) {
    Value r;
    r.type_ = Type::Integer;
    r.setWord(v);
    return r;
}

Value Value::real(double v) {
    Value r;
    r.type_ = Type::Real;
    std::memcpy(r.bytes_, &v, sizeof v);
    return r;
}

Value Value::decimalUnits(qint64 units) {
    Value r;
    r.type_ = Type::Decimal;
    r.setWord(units);
    return r;
}

Value Value::decimal(double v) {
    // Rounds to the nearest unit, halves away from zero: 1.23456 becomes 12346 units, that is
    // 1.2346. The product must fit in 64 bits; no range test is made here.
    return decimalUnits(std::llround(v * double(decimalScale)));
}

Value Value::dateTimeMs(qint64 msSince1899) {
    Value r;
    r.type_ = Type::DateTime;
    r.setWord(msSince1899);
    return r;
}

Value Value::dateTime(const QDateTime &local) {
    if (!local.isValid())
        return {};
    // Counts calendar days and adds the clock time, with no time zone or daylight saving
    // arithmetic. 1899-12-31 06:00 gives 86400000 + 21600000 = 108000000.
    const qint64 days = epoch1899.daysTo(local.date());
    return dateTimeMs(days * msPerDay + local.time().msecsSinceStartOfDay());
}

// The 0 for other types is also the valid moment 1899-12-30 00:00, so callers that must tell them
// apart check type() first.
qint64 Value::asDateTimeMs() const noexcept {
    return type_ == Type::DateTime ? word() : 0;
}

qint64 Value::asInteger() const noexcept {
    switch (type_) {
        case Type::Integer:
            return word();
        case Type::Real:
            return qint64(asReal());
        case Type::Decimal:
            // Integer division drops the fraction: -15000 units, which is -1.5, gives -1.
            return word() / decimalScale;
        default:
            return 0;
    }
}

double Value::asReal() const noexcept {
    switch (type_) {
        case Type::Integer:
            return double(word());
        case Type::Real: {
            double f;
            std::memcpy(&f, bytes_, sizeof f);
            return f;
        }
        case Type::Decimal:
            return double(word()) / double(decimalScale);
        default:
            return 0.0;
    }
}

qint64 Value::asDecimalUnits() const noexcept {
    // 9e14 times 10000 is 9e18, just under the largest signed 64-bit number of about 9.22e18.
    constexpr qint64 limit = qint64(decimalLimit) * decimalScale;
    switch (type_) {
        case Type::Integer:
            // Tested before the multiplication, which would overflow for larger numbers.
            if (!fitsDecimal())
                return word() < 0 ? -limit : limit;
            return word() * decimalScale;
        case Type::Real:
            // NaN has no nearest end of the range and gives 0; infinities give the end with their
            // sign.
            if (!fitsDecimal())
                return std::isnan(asReal()) ? 0 : asReal() < 0 ? -limit : limit;
            return std::llround(asReal() * double(decimalScale));
        case Type::Decimal:
            return word();
        default:
            return 0;
    }
}

bool Value::fitsDecimal() const noexcept {
    switch (type_) {
        case Type::Integer:
            return word() > -qint64(decimalLimit) && word() < qint64(decimalLimit);
        case Type::Real:
            return std::fabs(asReal()) < decimalLimit;  // false for NaN and infinities
        case Type::Decimal:
            return true;
        default:
            return false;
    }
}

QDateTime Value::asDateTime() const {
    if (type_ != Type::DateTime)
        return {};
    qint64 ms = word();
    qint64 days = ms / msPerDay;
    qint64 rest = ms % msPerDay;
    // Division truncates toward zero, so a moment before the epoch leaves a negative rest. For -1
    // ms, days is 0 and rest is -1; the correction gives day -1 and 86399999 ms, 1899-12-29
    // 23:59:59.999.
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    return QDateTime(epoch1899.addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

QString Value::asText() const {
    switch (type_) {
        case Type::Null:
            return {};
        case Type::Integer:
            return QString::number(word());
        case Type::Real:
            return formatReal(asReal());
        case Type::Decimal:
            return formatDecimalUnits(word());
        case Type::DateTime: {
            const QDateTime dt = asDateTime();
            // Milliseconds are written when there are some, so whole seconds keep the shorter
            // form.
            return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        case Type::Text: {
            const std::string_view text = utf8();
            return QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
    }
    return {};
}

bool Value::operator==(const Value &other) const noexcept {
    if (type_ == other.type_) {
        switch (type_) {
            case Type::Null:
                return true;
            case Type::Integer:
            case Type::Decimal:
            case Type::DateTime:
                return word() == other.word();
            case Type::Real:
                return asReal() == other.asReal();
            case Type::Text:
                return utf8() == other.utf8();
        }
    }
    // Numbers of different kinds meet here. Integer 2 and decimal 20000 units both give 20000
    // units and are equal, without rounding through double. When a Real takes part, or an integer
    // is beyond the decimal range, both sides are compared as doubles.
    if (isNumber() && other.isNumber()) {
        if (type_ != Type::Real && other.type_ != Type::Real && fitsDecimal() &&
            other.fitsDecimal())
            return asDecimalUnits() == other.asDecimalUnits();
        if (type_ == Type::Integer && other.type_ == Type::Integer)
            return word() == other.word();
        return asReal() == other.asReal();
    }
    return false;
}

// Half a day after the epoch, 43200000 ms gives 0.5 + 2415018.5 = 2415019.0.
double Value::msToJulianDay(qint64 msSince1899) {
    return double(msSince1899) / double(msPerDay) + julianOf1899;
}

qint64 Value::julianDayToMs(double julianDay) {
    return daysToMs(julianDay - julianOf1899);
}

qint64 Value::daysToMs(double daysSince1899) {
    // Rounded to the nearest millisecond, since a double seldom holds a fraction of a day exactly;
    // truncating could lose one millisecond on the way back.
    return std::llround(daysSince1899 * double(msPerDay));
}

// Writes the result on success alone; after a false the caller's number is unchanged.
bool Value::parseDateTimeText(const QString &text, qint64 *msSince1899) {
    // "yyyy-mm-dd hh:nn:ss[.zzz]", a "T" for the space, a date alone or a time alone.
    static const QRegularExpression full(QStringLiteral(
        R"(^\s*(?:(\d{4})-(\d{1,2})-(\d{1,2}))?(?:(?:^|[ T])(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = full.match(text);
    // Both the date and the time are optional in the pattern, so blank text matches it too and is
    // refused here.
    if (!m.hasMatch() || (m.capturedLength(1) == 0 && m.capturedLength(4) == 0))
        return false;
    // A time alone keeps day 0, so "06:00" becomes 21600000, six o'clock on 1899-12-30.
    qint64 days = 0;
    if (m.capturedLength(1)) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // The pattern checks digits and not the calendar: "2023-02-30" matches and is refused
        // here.
        if (!d.isValid())
            return false;
        days = epoch1899.daysTo(d);
    }
    qint64 ms = 0;
    if (m.capturedLength(4)) {
        int msec = 0;
        if (m.capturedLength(7)) {
            QString z = m.captured(7);
            // The digits are a decimal fraction, so they are padded on the right: ".5" becomes
            // "500", which is 500 ms and not 5.
            while (z.size() < 3)
                z.append(u'0');
            msec = z.toInt();
        }
        const QTime t(m.captured(4).toInt(), m.captured(5).toInt(),
                      m.capturedLength(6) ? m.captured(6).toInt() : 0, msec);
        if (!t.isValid())
            return false;
        ms = t.msecsSinceStartOfDay();
    }
    *msSince1899 = days * msPerDay + ms;
    return true;
}

QString Value::formatDecimalUnits(qint64 units) {
    // Digits first into a small buffer: this runs for every row a list opens.
    char buffer[32];
    char *out = buffer;
    const bool negative = units < 0;
    // Negated as an unsigned number, because the smallest qint64 has no positive counterpart.
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    if (negative)
        *out++ = '-';
    out = std::to_chars(out, buffer + sizeof buffer, magnitude / quint64(decimalScale)).ptr;
    quint64 fraction = magnitude % quint64(decimalScale);
    if (fraction) {
        *out++ = '.';
        // Writes one digit per turn and stops when nothing is left, which drops trailing zeros but
        // keeps leading ones. For -10050 units the whole part is 1 and the fraction 50, giving 0,
        // 0, 5 and the text "-1.005".
        for (quint64 scale = quint64(decimalScale) / 10; fraction; scale /= 10) {
            *out++ = char('0' + fraction / scale);
            fraction %= scale;
        }
    }
    return QString::fromLatin1(buffer, out - buffer);
}

QString Value::formatReal(double v) {
    // Negative zero compares equal to 0 as well, so it loses its sign here.
    if (v == 0)
        return QStringLiteral("0");
    QString text = QString::number(v, 'g', 15);
    // QString::number writes exponents as e+15; the general form wants 1E15.
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        // The first character is the sign, already noted in `negative`. "1e+15" ends as "1E15" and
        // "1e-07", after its leading zero goes, as "1E-7".
        exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        text = mantissa + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}
