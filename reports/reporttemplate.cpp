#include "reports/reporttemplate.h"

#include <QPageSize>
#include <QSizeF>
#include <cmath>

#include "common/error.h"
#include "reports/reportrecord.h"

namespace {

bool within(double value, double low, double high) {
    // Both bounds are allowed values. NaN and the infinities fail.
    return std::isfinite(value) && value >= low && value <= high;
}

void require(bool ok, const QString &what) {
    if (!ok)
        throw Error(QStringLiteral("Template value out of range: %1").arg(what));
}

}  // namespace

// Paper sizes are checked as stored, before the orientation turns the sheet.
void validatePage(const ReportPage &page) {
    using namespace ReportLimits;
    require(within(page.paperWidth, MinPaper, MaxPaper), QStringLiteral("paper width"));
    require(within(page.paperHeight, MinPaper, MaxPaper), QStringLiteral("paper height"));
    require(page.orientation == QPageLayout::Portrait || page.orientation == QPageLayout::Landscape,
            QStringLiteral("orientation"));
    const QMarginsF &m = page.margins;
    require(within(m.left(), 0, MaxPaper) && within(m.top(), 0, MaxPaper) &&
                within(m.right(), 0, MaxPaper) && within(m.bottom(), 0, MaxPaper),
            QStringLiteral("margins"));
}

void validateObject(const ReportObject &o, std::size_t index) {
    using namespace ReportLimits;
    // The message is built only for a failing check, never for every object checked.
    const auto check = [index](bool ok, const char *what) {
        if (!ok)
            require(false,
                    QStringLiteral("%1 of object %2").arg(QLatin1String(what)).arg(index + 1));
    };
    check(o.kind == ReportObjectKind::Text || o.kind == ReportObjectKind::Line ||
              o.kind == ReportObjectKind::Rect || o.kind == ReportObjectKind::QrCode,
          "kind");
    check(within(o.x, -MaxCoordinate, MaxCoordinate) &&
              within(o.y, -MaxCoordinate, MaxCoordinate) &&
              within(o.width, -MaxCoordinate, MaxCoordinate) &&
              within(o.height, -MaxCoordinate, MaxCoordinate),
          "position");
    check(within(o.penWidth, 0, MaxPen), "pen width");
    check(within(o.fontSize, MinFont, MaxFont), "font size");
    check(o.align == HAlign::Left || o.align == HAlign::Center || o.align == HAlign::Right,
          "alignment");
    check(o.valign == VAlign::Top || o.valign == VAlign::Middle || o.valign == VAlign::Bottom,
          "vertical alignment");
    check((o.frame & ~FrameSide::All) == 0, "frame");
    for (const QString &family : o.fontFamilies)
        check(!QStringView(family).trimmed().isEmpty() && !family.contains(QLatin1Char(',')),
              "font family");
}

void validateTemplate(const ReportTemplate &report) {
    validatePage(report.page);
    for (std::size_t i = 0; i < report.objects.size(); ++i)
        validateObject(report.objects[i], i);
}

QPageLayout pageLayoutOf(const ReportTemplate &report) {
    const ReportPage &page = report.page;
    // A size within a fraction of a millimetre of a standard sheet is sent as that sheet.
    const QPageSize size(QSizeF(page.paperWidth, page.paperHeight), QPageSize::Millimeter,
                         QString(), QPageSize::FuzzyMatch);
    // Orientation turns the sheet: 210 x 297 in landscape gives a page 297 wide and 210 high, and
    // the margins apply to that turned page.
    return QPageLayout(size, page.orientation, page.margins, QPageLayout::Millimeter);
}

QStringList fieldsOf(const ReportTemplate &report) {
    QStringList fields;
    for (const ReportObject &o : report.objects) {
        if (o.kind != ReportObjectKind::Text && o.kind != ReportObjectKind::QrCode)
            continue;
        for (const QString &name : placeholdersOf(o.text))
            if (!fields.contains(name, Qt::CaseInsensitive))
                fields << name;
    }
    return fields;
}
