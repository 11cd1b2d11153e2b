#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstring>
#include <string_view>

// One cell of a held row, 24 bytes. A text of up to 22 UTF-8 bytes (plates, goods, names,
// ticket numbers) is held in the value itself; a longer one lives in a shared, immutable block,
// so copying a row (old values, edit buffers) copies no text. Text is kept as the UTF-8 bytes
// the database holds: read and written back unchanged.
//
// Decimal: a fixed-point number with four fraction digits, held as units of 1/10000.
// DateTime: local wall-clock time as milliseconds since 1899-12-30 00:00, the day count
// from which the stored Julian day numbers are derived.
class Value {
public:
    enum class Type : quint8 { Null, Integer, Real, Decimal, DateTime, Text };

    static constexpr qint64 decimalScale = 10000;
    // Texts up to this many UTF-8 bytes are held in the value itself.
    static constexpr int inlineTextCapacity = 22;

    Value() noexcept = default;
    Value(const QString &text);  // NOLINT: implicit on purpose, text is the common case
    // Text from UTF-8 bytes, as the database hands it over.
    static Value fromUtf8(const char *bytes, qsizetype size);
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

    qint64 asInteger() const noexcept;  // numbers truncated toward zero; null and text give 0
    double asReal() const noexcept;     // null and text give 0
    // Units of 1/10000; a number beyond the fixed-point range gives the nearest end of it.
    qint64 asDecimalUnits() const noexcept;
    // A number that the fixed-point form holds (a decimal always does).
    bool fitsDecimal() const noexcept;
    // Beyond this the units of 1/10000 no longer fit in 64 bits.
    static constexpr double decimalLimit = 9e14;
    qint64 asDateTimeMs() const noexcept;
    QDateTime asDateTime() const;  // invalid for anything but a date-time
    QString asText() const;        // the plain text form; null gives the empty text
    // The UTF-8 bytes of a text value; empty for other values.
    std::string_view utf8() const noexcept;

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
        char data[1];
    };
    static constexpr quint8 inlineCapacity = inlineTextCapacity;
    static constexpr quint8 heapText = 0xFF;  // size_ of a text that lives in a block

    qint64 word() const noexcept {
        qint64 v;
        std::memcpy(&v, bytes_, sizeof v);
        return v;
    }
    void setWord(qint64 v) noexcept { std::memcpy(bytes_, &v, sizeof v); }
    TextBlock *block() const noexcept {
        TextBlock *b;
        std::memcpy(&b, bytes_, sizeof b);
        return b;
    }
    void setText(const char *bytes, qsizetype size);
    void retain() const noexcept;
    void release() noexcept;

    alignas(8) char bytes_[inlineCapacity] = {};
    quint8 size_ = 0;
    Type type_ = Type::Null;
};
