#pragma once

#include <QByteArray>
#include <QString>

#include "common/error.h"
#include "reports/reporttemplate.h"

// Texts of the load errors. A thrown error's text is the heading and the detail on two lines,
// "Invalid binary report\nUnable to read report version"; a damaged body is shown as
// "Invalid binary report\n" followed by what was wrong with it.
namespace ReportLoadText {
inline const QString Invalid = QStringLiteral("Invalid binary report");
inline const QString NoVersion = QStringLiteral("Unable to read report version");
inline const QString BadVersion = QStringLiteral("Invalid report version");
}  // namespace ReportLoadText

// A loaded report, and what the operator is to be told about it.
struct LoadedReport {
    ReportTemplate report;
    // "Invalid binary report\n<what was wrong>" for a damaged body (the report is then one
    // empty page); empty when the report loaded whole. The caller shows it under "错误".
    QString warning;
};

// Loads a report from its decoded stream.
// - An empty stream throws Error "Invalid binary report\nUnable to read report version".
// - A version byte above 31 throws Error "Invalid binary report\nInvalid report version N".
// - Anything wrong in the body gives a report of one empty page (a default page, no objects)
//   and the warning "Invalid binary report\n<what was wrong>"; nothing is thrown.
LoadedReport loadReport(const QByteArray &stream);

// Like loadReport, but a damaged body throws ReportBodyError (for tools, which have no
// message boxes): every failure is a throw.
ReportTemplate readReport(const QByteArray &stream);

// Reads the whole template file, decodes its Base64 leniently and loads the report.
// A file that cannot be opened throws Error "Unable to open file \"NAME\": REASON"; one that is
// not a regular file (after symbolic links) of at most 1 MB throws a Chinese refusal.
// Everything read is released before returning, also on failure.
LoadedReport loadTemplateFile(const QString &path);

// The decoded stream of a template file (the first two steps of loadTemplateFile).
QByteArray readTemplateFile(const QString &path);

// The whole content of a file. Throws Error "Unable to open file \"NAME\": REASON".
QByteArray readWholeFile(const QString &path);
