#pragma once

#include <QPageLayout>

#include "reports/reportrecord.h"
#include "reports/reporttemplate.h"

class QPainter;
class QPrinter;

// Draws the template's page for one record. `deviceLayout` is the page layout of the painter's
// device: the painter's origin is taken to be the top-left corner of its paint rectangle (what
// QPrinter does, in full-page mode or not). Millimetres become device pixels by the device's
// resolution; fonts keep their point sizes, which the painter turns into pixels itself.
void renderReport(const ReportTemplate &report, const ReportRecord &record, QPainter &painter,
                  const QPageLayout &deviceLayout);

// Sets the printer to the template's page (full page, so the template's margins are its
// own) without touching anything else of it.
void preparePrinter(const ReportTemplate &report, QPrinter &printer);

// Writes the one page to a PDF file, its texts embedded and searchable. The file is written
// under a temporary name beside `path` and takes its name only once it is whole, so a failure
// leaves neither a half file nor the temporary one. `title` goes into the document's
// properties. Throws Error with a text for the operator.
void writeReportPdf(const ReportTemplate &report, const ReportRecord &record, const QString &path,
                    const QString &title = {});

// Prints the one page on a printer prepared with preparePrinter. False when the printer
// cannot be started (no such printer, no output file).
bool printReport(const ReportTemplate &report, const ReportRecord &record, QPrinter &printer);
