#pragma once

#include <QString>

#include "core/record/ticketproof.h"
#include "core/register/weightorigins.h"
#include "reports/reportrecord.h"
#include "reports/reporttemplate.h"

// The fields a printed ticket has beyond the register's columns, by the names a template uses.
namespace paperfield {
inline const QString GrossOrigin = QStringLiteral("毛重来源");  // "手工", "预置皮重" or nothing
inline const QString TareOrigin = QStringLiteral("皮重来源");
inline const QString Version = QStringLiteral("软件版本");  // "0.1 (3f2a9c1b7d20)"
inline const QString Head = QStringLiteral("记录链头");     // "SEQ:HASH" when it was printed
inline const QString Reprint = QStringLiteral("补打");      // "补打 第 N 次" on a reprint
inline const QString Code = QStringLiteral("二维码");       // what the QR code holds
inline const QString ShortCode = QStringLiteral("防伪码");  // printed beside it
}  // namespace paperfield

// A ticket ready for the printer: the template to draw it with and its values.
struct TicketPaper {
    ReportTemplate report;
    ReportRecord record;
};

// The ticket as it goes on paper: the register's values (`values`, as the grid shows them),
// each weight's origin and the proof it carries. A template without a field for an origin
// prints the mark after the weight itself ("12.340 手工"); one without places for the proof
// gets them in the free band under its lowest object, the QR code at the right when the band
// is tall enough for one that reads, so that a site's own older template shows them too.
TicketPaper ticketPaper(const ReportTemplate &report, const ReportRecord &values,
                        const TicketOrigins &origins, const TicketProof &proof);
