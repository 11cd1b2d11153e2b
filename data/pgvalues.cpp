#include <cmath>
#include <cstdlib>

#include "data/pgdetail.h"

namespace pgdetail {

std::optional<qint64> decimalUnitsOfText(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    qint64 units = 0;
    int intDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (++intDigits > 14)
            return std::nullopt;
        units = units * 10 + (text[i++] - '0');
    }
    units *= Value::decimalScale;
    if (i < text.size() && text[i] == '.') {
        ++i;
        qint64 scale = Value::decimalScale / 10;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (scale == 0)
                return std::nullopt;
            units += (text[i++] - '0') * scale;
            scale /= 10;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return negative ? -units : units;
}

namespace {

// The days from 1970-01-01 to a date of the proleptic Gregorian calendar, as QDate counts them.
constexpr qint64 daysFromCivil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

constexpr bool isValidDate(int year, int month, int day) {
    constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= monthDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The days from the start of the program's date-time numbers (1899-12-30) to 1970-01-01.
constexpr qint64 epochDays = -daysFromCivil(1899, 12, 30);

}  // namespace

// "YYYY-MM-DD[ HH:MM:SS[.fff…]]", the ISO form the connection asks for. A weight's time on
// every ticket a list reads: digits and the calendar counted here, not through QDate.
std::optional<qint64> dateTimeMsOfText(std::string_view text) {
    auto number = [&text](std::size_t from, std::size_t length, int *out) {
        if (from + length > text.size())
            return false;
        int value = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        *out = value;
        return true;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!number(0, 4, &y) || text.size() < 10 || text[4] != '-' || !number(5, 2, &mo) ||
        text[7] != '-' || !number(8, 2, &d))
        return std::nullopt;
    int ms = 0;
    if (text.size() > 10) {
        if (text[10] != ' ' || !number(11, 2, &h) || text[13] != ':' || !number(14, 2, &mi) ||
            text[16] != ':' || !number(17, 2, &s))
            return std::nullopt;
        std::size_t i = 19;
        if (i < text.size() && text[i] == '.') {
            int scale = 100;
            for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
                ms += (text[i] - '0') * scale;
                scale /= 10;
            }
        }
        if (i != text.size())
            return std::nullopt;
    }
    if (!isValidDate(y, mo, d))
        return std::nullopt;
    return (daysFromCivil(y, mo, d) + epochDays) * 86400000 + ((h * 60 + mi) * 60 + s) * 1000 + ms;
}

// A value in the text form the server reads for any column type; nothing for NULL.
std::optional<std::string> serverText(const Value &value) {
    switch (value.type()) {
        case Value::Type::Null:
            return std::nullopt;
        case Value::Type::Integer:
            return std::to_string(value.asInteger());
        case Value::Type::Real:
            return QByteArray::number(value.asReal(), 'g', 17).toStdString();
        case Value::Type::Decimal:
            return Value::formatDecimalUnits(value.asDecimalUnits()).toStdString();
        case Value::Type::DateTime:
            return value.asDateTime()
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                .toStdString();
        case Value::Type::Text:
            return std::string(value.utf8());
    }
    return std::nullopt;
}

// One row of COPY's text form: tab-separated fields, "\N" for NULL, and the characters that
// would end a field or a row escaped with a backslash.
void appendCopyRow(std::string &out, const std::vector<Value> &row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            out += '\t';
        const std::optional<std::string> text = serverText(row[i]);
        if (!text) {
            out += "\\N";
            continue;
        }
        for (const char c : *text) {
            switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += c;
            }
        }
    }
    out += '\n';
}

}  // namespace pgdetail
