/*
 * Finds [field] placeholders in texts and fills them from a record, which is a plain function from
 * name to text. The same pattern serves listing and replacing, so a name reported by
 * placeholdersOf is the name expandFields asks for.
 */
#include "reports/reportrecord.h"

#include <QRegularExpression>

#include "reports/reporttemplate.h"

namespace {

// "[name]": a name holds no brackets and no line break; "[]" stays as it is.
const QRegularExpression &placeholderPattern() {
    // At least one character must not be white space, so "[ ]" stays literal text. Static, so the
    // pattern is built once.
    static const QRegularExpression pattern(
        QStringLiteral("\\[([^\\[\\]\\r\\n]*[^\\s\\[\\]][^\\[\\]\\r\\n]*)\\]"));
    return pattern;
}

}  // namespace

ReportRecord recordOf(QList<QPair<QString, QString>> values) {
    // The closure owns the pairs. Among names equal but for case, the first pair wins.
    return [values = std::move(values)](const QString &field) {
        for (const auto &[name, value] : values)
            if (name.compare(field, Qt::CaseInsensitive) == 0)
                return value;
        return QString();
    };
}

ReportRecord snapshotRecord(const ReportTemplate &report, const ReportRecord &record) {
    QList<QPair<QString, QString>> values;
    // An empty std::function throws when called, so without a record the fields are stored as
    // empty texts.
    for (const QString &field : fieldsOf(report))
        values.append({field, record ? record(field) : QString()});
    return recordOf(std::move(values));
}

QStringList placeholdersOf(const QString &text) {
    QStringList names;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext())
        names << it.next().captured(1).trimmed();
    return names;
}

QString expandFields(const QString &text, const ReportRecord &record) {
    QString out;
    qsizetype last = 0;
    auto it = placeholderPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // For "A[x]B" this adds "A", then the value, and last becomes 4, where "B" starts.
        // Inserted values are not scanned again, so a value holding "[y]" appears as it is.
        out += QStringView(text).mid(last, match.capturedStart() - last);
        if (record)
            out += record(match.captured(1).trimmed());
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}
