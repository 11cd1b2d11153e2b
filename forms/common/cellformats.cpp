#include "forms/common/cellformats.h"

#include "core/register/columns.h"
#include "data/displayformat.h"
#include "data/field.h"
#include "data/value.h"

QString weightCellText(const Value &value) {
    return value.isNumber() ? formatHashDecimals(value.asReal()) : value.asText();
}

QString dateTimeCellText(const Value &value) {
    if (value.type() != Value::Type::DateTime)
        return value.asText();
    return value.asDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QueryModel::DisplayFormat ticketCellFormat(const QString &fieldName) {
    if (fieldName == column::Gross || fieldName == column::Tare)
        return weightCellText;
    if (fieldName == column::GrossTime || fieldName == column::TareTime)
        return dateTimeCellText;
    return {};
}

QString ticketCellText(const FieldDef &field, const Value &value) {
    const QueryModel::DisplayFormat format = ticketCellFormat(field.name);
    return format ? format(value) : field.textOf(value);
}
