#include "data/field.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

#include "data/errors.h"
#include "data/messages.h"

namespace {

bool isAsciiSpace(QChar c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The length in the first "(n)" of a declared type, blanks allowed inside the brackets; 0 when
// there is none. Read by hand: every list that opens reads its columns' types, and the first
// use of a regular expression in a process costs more than the whole of a small list.
int declaredLength(const QString &type) {
    for (qsizetype open = type.indexOf(u'('); open >= 0; open = type.indexOf(u'(', open + 1)) {
        qsizetype i = open + 1;
        while (i < type.size() && isAsciiSpace(type[i]))
            ++i;
        const qsizetype digits = i;
        while (i < type.size() && type[i] >= u'0' && type[i] <= u'9')
            ++i;
        if (i == digits)
            continue;
        const int length = QStringView(type).mid(digits, i - digits).toInt();
        while (i < type.size() && isAsciiSpace(type[i]))
            ++i;
        if (i < type.size() && type[i] == u')')
            return length;
    }
    return 0;
}

}  // namespace

FieldKind FieldDef::kindOfDeclaredType(const QString &declared, int *size) {
    const QString type = declared.trimmed().toUpper();
    if (size)
        *size = 0;
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("TEXT")) ||
        type.contains(QLatin1String("CLOB"))) {
        if (size)
            *size = declaredLength(type);
        return FieldKind::Text;
    }
    if (type.startsWith(QLatin1String("NUMERIC")) || type.startsWith(QLatin1String("DECIMAL")) ||
        type.startsWith(QLatin1String("MONEY")) || type.startsWith(QLatin1String("CURRENCY")))
        return FieldKind::Decimal;
    if (type.startsWith(QLatin1String("DATETIME")) || type.startsWith(QLatin1String("TIMESTAMP")) ||
        type == QLatin1String("DATE") || type == QLatin1String("TIME"))
        return FieldKind::DateTime;
    if (type.contains(QLatin1String("INT")))
        return FieldKind::Integer;
    if (type.startsWith(QLatin1String("REAL")) || type.startsWith(QLatin1String("FLOAT")) ||
        type.startsWith(QLatin1String("DOUBLE")))
        return FieldKind::Real;
    return FieldKind::Text;
}

namespace {

// Plain decimal text with "." as the point whatever the machine's locale: an optional sign,
// digits, an optional point and digits, an optional exponent.
bool parseNumber(const QString &text, double *out) {
    static const QRegularExpression number(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!number.match(text).hasMatch())
        return false;
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

}  // namespace

Value FieldDef::valueFromText(const QString &text) const {
    if (text.isEmpty())
        return {};
    switch (kind) {
        case FieldKind::Text:
            return Value(text);
        case FieldKind::Integer: {
            bool ok = false;
            const qint64 v = text.trimmed().toLongLong(&ok);
            if (!ok)
                throw ConversionError(QStringLiteral("“%1”不是有效的整数（%2）").arg(text, name));
            return Value::integer(v);
        }
        case FieldKind::Real: {
            double v = 0;
            if (!parseNumber(text, &v))
                throw ConversionError(QStringLiteral("“%1”不是有效的数值（%2）").arg(text, name));
            return Value::real(v);
        }
        case FieldKind::Decimal: {
            double v = 0;
            // Beyond 9e14 the fixed-point units no longer fit.
            if (!parseNumber(text, &v) || std::fabs(v) >= Value::decimalLimit)
                throw ConversionError(QStringLiteral("“%1”不是有效的数值（%2）").arg(text, name));
            return Value::decimal(v);
        }
        case FieldKind::DateTime: {
            qint64 ms = 0;
            if (!Value::parseDateTimeText(text, &ms))
                throw ConversionError(
                    QStringLiteral("“%1”不是有效的日期时间（%2）").arg(text, name));
            return Value::dateTimeMs(ms);
        }
    }
    return {};
}

QString FieldDef::textOf(const Value &value) const {
    // A stored number beyond the fixed-point range shows as it is stored.
    if (kind == FieldKind::Decimal && value.isNumber() && value.fitsDecimal())
        return Value::formatDecimalUnits(value.asDecimalUnits());
    return value.asText();
}

qint64 FieldDef::decimalUnitsOf(const Value &value) const {
    // Half the fixed-point range, so that a sum or a difference of two still fits.
    constexpr double limit = Value::decimalLimit / 2;
    if (value.isNull())
        return 0;
    if (value.isText()) {
        double v = 0;
        if (!parseNumber(value.asText(), &v))
            throw ConversionError(messages::notANumber(name, value.asText()));
        if (std::fabs(v) >= limit)
            throw ConversionError(messages::valueOutOfRange(name, value.asText()));
        return Value::decimal(v).asDecimalUnits();
    }
    if (!value.isNumber() || !value.fitsDecimal() || std::fabs(value.asReal()) >= limit)
        throw ConversionError(messages::valueOutOfRange(name, value.asText()));
    return value.asDecimalUnits();
}
