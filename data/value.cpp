#include "data/value.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
constexpr qint64 msPerDay = 86400000;
constexpr double julianOf1899 = 2415018.5;  // Julian day number of 1899-12-30 00:00
const QDate epoch1899(1899, 12, 30);
}  // namespace

Value::TextBlock *Value::makeBlock(const char16_t *text, qsizetype size) {
    void *raw = std::malloc(sizeof(TextBlock) + sizeof(char16_t) * size);
    if (!raw)
        throw std::bad_alloc();
    auto *block = static_cast<TextBlock *>(raw);
    new (&block->ref) std::atomic<int>(1);
    block->size = size;
    if (size > 0)
        std::memcpy(block->data, text, sizeof(char16_t) * size);
    return block;
}

Value::Value(const QString &text) : Value(reinterpret_cast<const char16_t *>(text.utf16()), text.size()) {}

Value::Value(const char16_t *text, qsizetype size) {
    payload_.t = makeBlock(text, size);
    type_ = Type::Text;
}

Value::Value(const Value &other) noexcept : payload_(other.payload_), type_(other.type_) {
    if (type_ == Type::Text)
        payload_.t->ref.fetch_add(1, std::memory_order_relaxed);
}

Value::Value(Value &&other) noexcept : payload_(other.payload_), type_(other.type_) {
    other.type_ = Type::Null;
    other.payload_.i = 0;
}

Value &Value::operator=(const Value &other) noexcept {
    if (this != &other) {
        if (other.type_ == Type::Text)
            other.payload_.t->ref.fetch_add(1, std::memory_order_relaxed);
        release();
        payload_ = other.payload_;
        type_ = other.type_;
    }
    return *this;
}

Value &Value::operator=(Value &&other) noexcept {
    if (this != &other) {
        release();
        payload_ = other.payload_;
        type_ = other.type_;
        other.type_ = Type::Null;
        other.payload_.i = 0;
    }
    return *this;
}

Value::~Value() { release(); }

void Value::release() noexcept {
    if (type_ == Type::Text && payload_.t->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
        std::free(payload_.t);
    type_ = Type::Null;
}

Value Value::integer(qint64 v) {
    Value r;
    r.type_ = Type::Integer;
    r.payload_.i = v;
    return r;
}

Value Value::real(double v) {
    Value r;
    r.type_ = Type::Real;
    r.payload_.f = v;
    return r;
}

Value Value::decimalUnits(qint64 units) {
    Value r;
    r.type_ = Type::Decimal;
    r.payload_.i = units;
    return r;
}

Value Value::decimal(double v) { return decimalUnits(std::llround(v * double(decimalScale))); }

Value Value::dateTimeMs(qint64 msSince1899) {
    Value r;
    r.type_ = Type::DateTime;
    r.payload_.i = msSince1899;
    return r;
}

Value Value::dateTime(const QDateTime &local) {
    if (!local.isValid())
        return {};
    const qint64 days = epoch1899.daysTo(local.date());
    return dateTimeMs(days * msPerDay + local.time().msecsSinceStartOfDay());
}

qint64 Value::asInteger() const noexcept {
    switch (type_) {
    case Type::Integer:
        return payload_.i;
    case Type::Real:
        return qint64(payload_.f);
    case Type::Decimal:
        return payload_.i / decimalScale;
    default:
        return 0;
    }
}

double Value::asReal() const noexcept {
    switch (type_) {
    case Type::Integer:
        return double(payload_.i);
    case Type::Real:
        return payload_.f;
    case Type::Decimal:
        return double(payload_.i) / double(decimalScale);
    default:
        return 0.0;
    }
}

qint64 Value::asDecimalUnits() const noexcept {
    switch (type_) {
    case Type::Integer:
        return payload_.i * decimalScale;
    case Type::Real:
        return std::llround(payload_.f * double(decimalScale));
    case Type::Decimal:
        return payload_.i;
    default:
        return 0;
    }
}

QDateTime Value::asDateTime() const {
    if (type_ != Type::DateTime)
        return {};
    qint64 ms = payload_.i;
    qint64 days = ms / msPerDay;
    qint64 rest = ms % msPerDay;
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
        return QString::number(payload_.i);
    case Type::Real:
        return formatReal(payload_.f);
    case Type::Decimal:
        return formatDecimalUnits(payload_.i);
    case Type::DateTime: {
        const QDateTime dt = asDateTime();
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case Type::Text:
        return QString(reinterpret_cast<const QChar *>(payload_.t->data), payload_.t->size);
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
            return payload_.i == other.payload_.i;
        case Type::Real:
            return payload_.f == other.payload_.f;
        case Type::Text:
            return payload_.t == other.payload_.t ||
                   (payload_.t->size == other.payload_.t->size &&
                    std::memcmp(payload_.t->data, other.payload_.t->data,
                                sizeof(char16_t) * payload_.t->size) == 0);
        }
    }
    if (isNumber() && other.isNumber()) {
        if (type_ != Type::Real && other.type_ != Type::Real)
            return asDecimalUnits() == other.asDecimalUnits();
        return asReal() == other.asReal();
    }
    return false;
}

double Value::msToJulianDay(qint64 msSince1899) {
    return double(msSince1899) / double(msPerDay) + julianOf1899;
}

qint64 Value::julianDayToMs(double julianDay) { return daysToMs(julianDay - julianOf1899); }

qint64 Value::daysToMs(double daysSince1899) { return std::llround(daysSince1899 * double(msPerDay)); }

bool Value::parseDateTimeText(const QString &text, qint64 *msSince1899) {
    // "yyyy-mm-dd hh:nn:ss[.zzz]", a "T" for the space, a date alone or a time alone.
    static const QRegularExpression full(QStringLiteral(
        R"(^\s*(?:(\d{4})-(\d{1,2})-(\d{1,2}))?(?:(?:^|[ T])(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?)?\s*$)"));
    const QRegularExpressionMatch m = full.match(text);
    if (!m.hasMatch() || (m.capturedLength(1) == 0 && m.capturedLength(4) == 0))
        return false;
    qint64 days = 0;
    if (m.capturedLength(1)) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (!d.isValid())
            return false;
        days = epoch1899.daysTo(d);
    }
    qint64 ms = 0;
    if (m.capturedLength(4)) {
        int msec = 0;
        if (m.capturedLength(7)) {
            QString z = m.captured(7);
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
    const bool negative = units < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    QString text = QString::number(magnitude / quint64(decimalScale));
    quint64 fraction = magnitude % quint64(decimalScale);
    if (fraction) {
        QString digits = QString::number(fraction).rightJustified(4, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        text += u'.' + digits;
    }
    return negative ? u'-' + text : text;
}

QString Value::formatReal(double v) {
    if (v == 0)
        return QStringLiteral("0");
    QString text = QString::number(v, 'g', 15);
    // QString::number writes exponents as e+15; the general form wants 1E15.
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        text = mantissa + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return text;
}
