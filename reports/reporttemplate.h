#pragma once

#include <QMarginsF>
#include <QPageLayout>
#include <QString>
#include <QStringList>
#include <vector>

// A ticket template: one page of positioned objects. All lengths are millimetres, measured
// from the top-left corner of the page's content area (inside the margins) of the page as
// it is printed (after the orientation is applied). Font sizes are points.

// A QR code holds its text's placeholders expanded; it is drawn as the largest square that
// fits its box, quiet zone included, and not at all while its text is empty.
enum class ReportObjectKind : quint8 { Text = 1, Line = 2, Rect = 3, QrCode = 4 };
enum class HAlign : quint8 { Left = 0, Center = 1, Right = 2 };
enum class VAlign : quint8 { Top = 0, Middle = 1, Bottom = 2 };

// Sides of a text object's frame.
namespace FrameSide {
constexpr int Left = 1;
constexpr int Top = 2;
constexpr int Right = 4;
constexpr int Bottom = 8;
constexpr int All = Left | Top | Right | Bottom;
}  // namespace FrameSide

struct ReportObject {
    ReportObjectKind kind = ReportObjectKind::Text;
    // Text and rectangle: the box. Line: from (x, y) to (x + width, y + height).
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double penWidth = 0.2;  // lines, rectangles and text frames

    // Text objects, and what a QR code holds. `text` may hold [field] placeholders.
    QString text;
    // Text objects only.
    QStringList fontFamilies;  // first one that is installed wins
    double fontSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Middle;
    int frame = 0;  // FrameSide bits
    bool wordWrap = false;

    bool operator==(const ReportObject &) const = default;
};

struct ReportPage {
    // The sheet as it is fed (portrait sizes); orientation turns it.
    double paperWidth = 210;
    double paperHeight = 297;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QMarginsF margins{10, 10, 10, 10};  // of the oriented page

    bool operator==(const ReportPage &) const = default;
};

struct ReportTemplate {
    ReportPage page;
    std::vector<ReportObject> objects;

    bool operator==(const ReportTemplate &) const = default;
};

// Limits every template keeps; the stream reader and the source parser refuse values outside
// them, so a template that loads can always be drawn.
namespace ReportLimits {
constexpr double MinPaper = 10;         // mm
constexpr double MaxPaper = 2000;       // mm
constexpr double MaxCoordinate = 5000;  // mm, either sign
constexpr double MaxPen = 20;           // mm
constexpr double MinFont = 1;           // pt
constexpr double MaxFont = 400;         // pt
}  // namespace ReportLimits

// Throws Error naming the first value outside the limits.
void validateTemplate(const ReportTemplate &report);

// The two halves of validateTemplate, for a reader that checks each part as it builds it:
// the page, and the object at `index` (counted from 0; the message counts from 1).
void validatePage(const ReportPage &page);
void validateObject(const ReportObject &object, std::size_t index);

// The page layout a printer needs for this template.
QPageLayout pageLayoutOf(const ReportTemplate &report);

// The names of the [field] placeholders used by the template's texts, each once, as written.
QStringList fieldsOf(const ReportTemplate &report);
