#include "reports/reporttemplate.h"

#include <QPageSize>
#include <QSizeF>
#include <cmath>

#include "common/error.h"
#include "reports/reportrecord.h"

namespace {

bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

void require(bool ok, const QString &what) {
    if (!ok)
        throw Error(QStringLiteral("Template value out of range: %1").arg(what));
}

}  // namespace

void validateTemplate(const ReportTemplate &report) {
    using namespace ReportLimits;
    const ReportPage &page = report.page;
    require(within(page.paperWidth, MinPaper, MaxPaper), QStringLiteral("paper width"));
    require(within(page.paperHeight, MinPaper, MaxPaper), QStringLiteral("paper height"));
    require(page.orientation == QPageLayout::Portrait || page.orientation == QPageLayout::Landscape,
            QStringLiteral("orientation"));
    const QMarginsF &m = page.margins;
    require(within(m.left(), 0, MaxPaper) && within(m.top(), 0, MaxPaper) &&
                within(m.right(), 0, MaxPaper) && within(m.bottom(), 0, MaxPaper),
            QStringLiteral("margins"));
    for (std::size_t i = 0; i < report.objects.size(); ++i) {
        const ReportObject &o = report.objects[i];
        const QString at = QStringLiteral(" of object %1").arg(i + 1);
        require(o.kind == ReportObjectKind::Text || o.kind == ReportObjectKind::Line ||
                    o.kind == ReportObjectKind::Rect,
                QStringLiteral("kind") + at);
        require(within(o.x, -MaxCoordinate, MaxCoordinate) &&
                    within(o.y, -MaxCoordinate, MaxCoordinate) &&
                    within(o.width, -MaxCoordinate, MaxCoordinate) &&
                    within(o.height, -MaxCoordinate, MaxCoordinate),
                QStringLiteral("position") + at);
        require(within(o.penWidth, 0, MaxPen), QStringLiteral("pen width") + at);
        require(within(o.fontSize, MinFont, MaxFont), QStringLiteral("font size") + at);
        require(o.align == HAlign::Left || o.align == HAlign::Center || o.align == HAlign::Right,
                QStringLiteral("alignment") + at);
        require(o.valign == VAlign::Top || o.valign == VAlign::Middle || o.valign == VAlign::Bottom,
                QStringLiteral("vertical alignment") + at);
        require((o.frame & ~FrameSide::All) == 0, QStringLiteral("frame") + at);
        for (const QString &family : o.fontFamilies)
            require(!family.trimmed().isEmpty() && !family.contains(QLatin1Char(',')),
                    QStringLiteral("font family") + at);
    }
}

QPageLayout pageLayoutOf(const ReportTemplate &report) {
    const ReportPage &page = report.page;
    // A size within a fraction of a millimetre of a standard sheet is sent as that sheet.
    const QPageSize size(QSizeF(page.paperWidth, page.paperHeight), QPageSize::Millimeter,
                         QString(), QPageSize::FuzzyMatch);
    return QPageLayout(size, page.orientation, page.margins, QPageLayout::Millimeter);
}

QStringList fieldsOf(const ReportTemplate &report) {
    QStringList fields;
    for (const ReportObject &o : report.objects) {
        if (o.kind != ReportObjectKind::Text)
            continue;
        for (const QString &name : placeholdersOf(o.text))
            if (!fields.contains(name, Qt::CaseInsensitive))
                fields << name;
    }
    return fields;
}
