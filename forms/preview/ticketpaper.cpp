#include "forms/preview/ticketpaper.h"

#include <QSizeF>
#include <algorithm>

#include "common/softwareid.h"
#include "core/record/recordformat.h"
#include "core/register/columns.h"

namespace {

// The free band's layout, in millimetres and points.
constexpr double BandGap = 1;     // between the template's lowest object and the band
constexpr double MinQrSide = 18;  // below this the code no longer reads at 200 dpi
constexpr double MaxQrSide = 30;
constexpr double QrGap = 2;  // between the texts and the code
constexpr double MinBandHeight = 12;

struct BandLine {
    QString field;
    QString label;
    double height;
    double points;
    bool bold;
};

bool usesField(const QStringList &fields, const QString &name) {
    return fields.contains(name, Qt::CaseInsensitive);
}

double lowestOf(const ReportTemplate &report) {
    double lowest = 0;
    for (const ReportObject &o : report.objects)
        lowest = std::max({lowest, o.y, o.y + o.height});
    return lowest;
}

// The content area's size, as the template measures it (inside the margins, turned).
QSizeF contentOf(const ReportPage &page) {
    const bool landscape = page.orientation == QPageLayout::Landscape;
    const double width = landscape ? page.paperHeight : page.paperWidth;
    const double height = landscape ? page.paperWidth : page.paperHeight;
    return {width - page.margins.left() - page.margins.right(),
            height - page.margins.top() - page.margins.bottom()};
}

QStringList familiesOf(const ReportTemplate &report) {
    for (const ReportObject &o : report.objects)
        if (o.kind == ReportObjectKind::Text && !o.fontFamilies.isEmpty())
            return o.fontFamilies;
    return {};
}

// Adds what the template has no place for, and only what there is to print.
void addBand(ReportTemplate &report, const QStringList &fields, const ReportRecord &extra) {
    const auto wanted = [&](const QString &field) {
        return !usesField(fields, field) && !extra(field).isEmpty();
    };
    const QList<BandLine> lines = {
        {paperfield::Reprint, QString(), 6, 10, true},
        {paperfield::ShortCode, QStringLiteral("防伪码："), 5, 9, false},
        {paperfield::Head, QStringLiteral("记录链头："), 3.5, 6, false},
        {paperfield::Version, QStringLiteral("软件版本："), 3.5, 6, false},
    };
    const bool qr = wanted(paperfield::Code);
    if (!qr && std::none_of(lines.begin(), lines.end(),
                            [&](const BandLine &line) { return wanted(line.field); }))
        return;
    const QSizeF content = contentOf(report.page);
    const double top = lowestOf(report) + BandGap;
    // A band too low for the texts runs on into the bottom margin.
    const double height = std::max(content.height() - top, MinBandHeight);
    double textWidth = content.width();
    if (qr && height >= MinQrSide) {
        const double side = std::min(height, MaxQrSide);
        ReportObject code;
        code.kind = ReportObjectKind::QrCode;
        code.x = content.width() - side;
        code.y = top;
        code.width = code.height = side;
        code.text = QLatin1Char('[') + paperfield::Code + QLatin1Char(']');
        report.objects.push_back(code);
        textWidth -= side + QrGap;
    }
    const QStringList families = familiesOf(report);
    double y = top;
    for (const BandLine &line : lines) {
        if (!wanted(line.field))
            continue;
        ReportObject text;
        text.x = 0;
        text.y = y;
        text.width = textWidth;
        text.height = line.height;
        text.fontFamilies = families;
        text.fontSize = line.points;
        text.bold = line.bold;
        text.text = line.label + QLatin1Char('[') + line.field + QLatin1Char(']');
        report.objects.push_back(text);
        y += line.height;
    }
}

QString versionText() {
    const QString build = softwareid::build();
    return build.isEmpty() ? softwareid::version()
                           : QStringLiteral("%1 (%2)").arg(softwareid::version(), build);
}

}  // namespace

TicketPaper ticketPaper(const ReportTemplate &report, const ReportRecord &values,
                        const TicketOrigins &origins, const TicketProof &proof) {
    const QStringList fields = fieldsOf(report);
    const QString grossMark = weightorigins::markOf(origins.gross);
    const QString tareMark = weightorigins::markOf(origins.tare);
    const QString head = proof.headHash.isEmpty()
                             ? QString()
                             : recordformat::headText(proof.headSequence, proof.headHash);
    const ReportRecord extra = recordOf({
        {paperfield::GrossOrigin, grossMark},
        {paperfield::TareOrigin, tareMark},
        {paperfield::Version, versionText()},
        {paperfield::Head, head},
        {paperfield::Reprint, ticketproof::reprintLabel(proof)},
        {paperfield::Code, proof.code},
        {paperfield::ShortCode, proof.shortCode},
    });
    // A template without a place for a weight's mark shows it after the weight.
    const QString grossSuffix = usesField(fields, paperfield::GrossOrigin) ? QString() : grossMark;
    const QString tareSuffix = usesField(fields, paperfield::TareOrigin) ? QString() : tareMark;
    TicketPaper paper{report, {}};
    paper.record = [values, extra, grossSuffix, tareSuffix](const QString &field) {
        for (const QString &own :
             {paperfield::GrossOrigin, paperfield::TareOrigin, paperfield::Version,
              paperfield::Head, paperfield::Reprint, paperfield::Code, paperfield::ShortCode})
            if (field.compare(own, Qt::CaseInsensitive) == 0)
                return extra(field);
        const QString value = values ? values(field) : QString();
        const QString suffix = field.compare(column::Gross, Qt::CaseInsensitive) == 0  ? grossSuffix
                               : field.compare(column::Tare, Qt::CaseInsensitive) == 0 ? tareSuffix
                                                                                       : QString();
        return value.isEmpty() || suffix.isEmpty() ? value : value + QLatin1Char(' ') + suffix;
    };
    addBand(paper.report, fields, extra);
    return paper;
}
