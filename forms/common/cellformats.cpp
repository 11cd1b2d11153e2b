/*
 * Picks a grid cell's text by the value's stored type, falling back to the plain text form for
 * other kinds.
 */
#include "forms/common/cellformats.h"

#include "data/displayformat.h"
#include "data/value.h"

QString weightCellText(const Value &value) {
    return value.isNumber() ? formatHashDecimals(value.asReal()) : value.asText();
}

QString dateTimeCellText(const Value &value) {
    if (value.type() != Value::Type::DateTime)
        return value.asText();
    return value.asDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
