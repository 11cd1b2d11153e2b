#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// One record as a report reads it: the text of a field by its name. A field the record does
// not have reads as the empty text.
using ReportRecord = std::function<QString(const QString &field)>;

// A record over fixed name/value pairs; names match without regard to letter case.
ReportRecord recordOf(QList<QPair<QString, QString>> values);

// The record's values of the fields the template uses, taken now: a prepared report keeps
// showing them whatever later happens to the record's source.
struct ReportTemplate;
ReportRecord snapshotRecord(const ReportTemplate &report, const ReportRecord &record);

// The field names of the [field] placeholders in a text, trimmed, in order.
QStringList placeholdersOf(const QString &text);

// The text with each [field] placeholder replaced by the record's value of the field.
QString expandFields(const QString &text, const ReportRecord &record);
