#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <atomic>

// One cell of a held row. Sixteen bytes: a tag and an eight-byte payload; text lives in a
// shared, immutable block so that copying a row (old values, edit buffers) copies no text.
//
// Decimal: a fixed-point number with four fraction digits, held as units of 1/10000.
// DateTime: local wall-clock time as milliseconds since 1899-12-30 00:00, the day count
// from which the stored Julian day numbers are derived.
class Value {
public:
    enum class Type : quint8 { Null, Integer, Real, Decimal, DateTime, Text };

    static constexpr qint64 decimalScale = 10000;

    Value() noexcept = default;
    Value(const QString &text);  // NOLINT: implicit on purpose, text is the common case
    Value(const char16_t *text, qsizetype size);
    Value(const Value &other) noexcept;
    Value(Value &&other) noexcept;
    Value &operator=(const Value &other) noexcept;
    Value &operator=(Value &&other) noexcept;
    ~Value();

    static Value integer(qint64 v);
    static Value real(double v);
    static Value decimalUnits(qint64 units);
    static Value decimal(double v);  // rounded to four fraction digits
    static Value dateTimeMs(qint64 msSince1899);
    static Value dateTime(const QDateTime &local);

    Type type() const noexcept { return type_; }
    bool isNull() const noexcept { return type_ == Type::Null; }
    bool isText() const noexcept { return type_ == Type::Text; }
    bool isNumber() const noexcept {
        return type_ == Type::Integer || type_ == Type::Real || type_ == Type::Decimal;
    }

    qint64 asInteger() const noexcept;   // numbers truncated toward zero; null and text give 0
    double asReal() const noexcept;      // null and text give 0
    qint64 asDecimalUnits() const noexcept;
    qint64 asDateTimeMs() const noexcept { return type_ == Type::DateTime ? payload_.i : 0; }
    QDateTime asDateTime() const;        // invalid for anything but a date-time
    QString asText() const;              // the plain text form; null gives the empty text

    // Same kind of value and same content; numbers of different kinds compare by value.
    bool operator==(const Value &other) const noexcept;
    bool operator!=(const Value &other) const noexcept { return !(*this == other); }

    // Date-time helpers shared by the statement layer and the fields.
    static double msToJulianDay(qint64 msSince1899);
    static qint64 julianDayToMs(double julianDay);
    static qint64 daysToMs(double daysSince1899);
    static bool parseDateTimeText(const QString &text, qint64 *msSince1899);
    static QString formatDecimalUnits(qint64 units);
    static QString formatReal(double v);  // general form, 15 significant digits, "." as point

private:
    struct TextBlock {
        std::atomic<int> ref;
        qsizetype size;
        char16_t data[1];
    };
    static TextBlock *makeBlock(const char16_t *text, qsizetype size);
    void release() noexcept;

    union {
        qint64 i;
        double f;
        TextBlock *t;
    } payload_{0};
    Type type_ = Type::Null;
};
