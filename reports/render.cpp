#include "reports/render.h"

#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrinter>
#include <QRawFont>
#include <QSaveFile>
#include <algorithm>

#include "common/error.h"
#include "reports/qrcode.h"

namespace {

constexpr double MmPerInch = 25.4;
constexpr double TextInset = 1.0;  // mm kept between a text and the sides of its box
// Pixels: the least the text layout keeps (a 64th), far below anything a printer shows.
constexpr double NoLigatureSpacing = 1.0 / 64;

struct Scale {
    double x;  // pixels per millimetre
    double y;
    QPointF origin;  // template origin, in millimetres from the device origin

    QPointF point(double mmX, double mmY) const {
        return {(origin.x() + mmX) * x, (origin.y() + mmY) * y};
    }
    QRectF rect(double mmX, double mmY, double w, double h) const {
        return QRectF(point(mmX, mmY), QSizeF(w * x, h * y)).normalized();
    }
    double pen(double mm) const { return mm * (x + y) / 2; }
};

QPen penOf(const Scale &scale, double widthMm) {
    QPen pen(Qt::black);
    pen.setWidthF(scale.pen(widthMm));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

int flagsOf(const ReportObject &o) {
    int flags = 0;
    switch (o.align) {
        case HAlign::Left:
            flags |= Qt::AlignLeft;
            break;
        case HAlign::Center:
            flags |= Qt::AlignHCenter;
            break;
        case HAlign::Right:
            flags |= Qt::AlignRight;
            break;
    }
    switch (o.valign) {
        case VAlign::Top:
            flags |= Qt::AlignTop;
            break;
        case VAlign::Middle:
            flags |= Qt::AlignVCenter;
            break;
        case VAlign::Bottom:
            flags |= Qt::AlignBottom;
            break;
    }
    if (o.wordWrap)
        flags |= Qt::TextWordWrap;
    return flags;
}

// A font whose outlines are TrueType: text drawn with PostScript (CFF) outlines does not read
// back from a PDF (pdftotext drops digits and turns 毛 into a Kangxi radical).
bool hasTrueTypeOutlines(const QRawFont &raw) {
    return raw.isValid() && !raw.fontTable("glyf").isEmpty();
}

// The font a text object is drawn in. The first installed TrueType font of the object's list
// that has every character draws the whole text alone, so that the PDF holds it as one run
// ("冀A12345" must not come apart into "冀A" and "12345"). Without one, the characters come
// from the list's TrueType fonts and the system's fallback, as Qt chooses.
QFont wholeTextFont(const QFont &font, const QString &text) {
    const QList<uint> characters = text.toUcs4();
    QStringList usable;
    for (const QString &family : font.families()) {
        QFont single(font);
        single.setFamilies({family});
        single.setStyleStrategy(QFont::NoFontMerging);
        if (QFontInfo(single).family().compare(family, Qt::CaseInsensitive) != 0)
            continue;  // not installed: another font would stand in for it
        const QRawFont raw = QRawFont::fromFont(single);
        if (!hasTrueTypeOutlines(raw))
            continue;
        usable << family;
        const bool complete = std::all_of(characters.begin(), characters.end(), [&](uint c) {
            return QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control ||
                   raw.supportsCharacter(c);
        });
        if (complete)
            return single;
    }
    QFont merged(font);
    if (!usable.isEmpty())
        merged.setFamilies(usable);
    return merged;
}

void drawText(const ReportObject &o, const ReportRecord &record, QPainter &painter,
              const Scale &scale) {
    const QRectF box = scale.rect(o.x, o.y, o.width, o.height);
    const QString text = expandFields(o.text, record);
    if (!text.isEmpty()) {
        QFont font;
        if (!o.fontFamilies.isEmpty())
            font.setFamilies(o.fontFamilies);
        font.setPointSizeF(o.fontSize);
        font.setBold(o.bold);
        font.setItalic(o.italic);
        font.setUnderline(o.underline);
        // No ligatures: a ticket's text must read back as it was written, and a hash with "ff"
        // in it came back from the PDF as one "ﬀ". Any letter spacing turns them off.
        font.setLetterSpacing(QFont::AbsoluteSpacing, NoLigatureSpacing);
        painter.setFont(wholeTextFont(font, text));
        painter.setPen(Qt::black);
        const QRectF inner = box.adjusted(TextInset * scale.x, 0, -TextInset * scale.x, 0);
        painter.drawText(inner, flagsOf(o), text);
    }
    if (o.frame) {
        painter.setPen(penOf(scale, o.penWidth));
        if (o.frame & FrameSide::Left)
            painter.drawLine(box.topLeft(), box.bottomLeft());
        if (o.frame & FrameSide::Top)
            painter.drawLine(box.topLeft(), box.topRight());
        if (o.frame & FrameSide::Right)
            painter.drawLine(box.topRight(), box.bottomRight());
        if (o.frame & FrameSide::Bottom)
            painter.drawLine(box.bottomLeft(), box.bottomRight());
    }
}

// The code as filled squares in one path, so no seam shows between modules at any resolution
// (a scaled image would blur them); each row's run of dark modules is one rectangle.
void drawQrCode(const ReportObject &o, const ReportRecord &record, QPainter &painter,
                const Scale &scale) {
    const QrCode code = QrCode::encode(expandFields(o.text, record));
    if (code.isEmpty())
        return;
    const double side = std::min(std::abs(o.width), std::abs(o.height));
    const double module = side / (code.width() + 2 * QrCode::QuietZone);
    const double left =
        std::min(o.x, o.x + o.width) + (std::abs(o.width) - side) / 2 + QrCode::QuietZone * module;
    const double top = std::min(o.y, o.y + o.height) + (std::abs(o.height) - side) / 2 +
                       QrCode::QuietZone * module;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int y = 0; y < code.width(); ++y) {
        for (int x = 0; x < code.width();) {
            if (!code.dark(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < code.width() && code.dark(x, y))
                ++x;
            path.addRect(
                scale.rect(left + start * module, top + y * module, (x - start) * module, module));
        }
    }
    painter.fillPath(path, Qt::black);
}

}  // namespace

void renderReport(const ReportTemplate &report, const ReportRecord &record, QPainter &painter,
                  const QPageLayout &deviceLayout) {
    const QPaintDevice *device = painter.device();
    if (!device)
        return;
    const QRectF paint = deviceLayout.paintRect(QPageLayout::Millimeter);
    const QPointF templateOrigin(report.page.margins.left(), report.page.margins.top());
    const Scale scale{device->logicalDpiX() / MmPerInch, device->logicalDpiY() / MmPerInch,
                      templateOrigin - paint.topLeft()};

    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (const ReportObject &o : report.objects) {
        switch (o.kind) {
            case ReportObjectKind::Text:
                drawText(o, record, painter, scale);
                break;
            case ReportObjectKind::Line:
                painter.setPen(penOf(scale, o.penWidth));
                painter.drawLine(scale.point(o.x, o.y), scale.point(o.x + o.width, o.y + o.height));
                break;
            case ReportObjectKind::Rect:
                painter.setPen(penOf(scale, o.penWidth));
                painter.drawRect(scale.rect(o.x, o.y, o.width, o.height));
                break;
            case ReportObjectKind::QrCode:
                drawQrCode(o, record, painter, scale);
                break;
        }
    }
    painter.restore();
}

void preparePrinter(const ReportTemplate &report, QPrinter &printer) {
    // Setting a layout may also set its mode, so full page comes last.
    printer.setPageLayout(pageLayoutOf(report));
    printer.setFullPage(true);
}

void writeReportPdf(const ReportTemplate &report, const ReportRecord &record, const QString &path,
                    const QString &title) {
    const auto fail = [&](const QString &reason) {
        throw Error(QStringLiteral("无法写入 PDF 文件“%1”：%2")
                        .arg(QDir::toNativeSeparators(path), reason));
    };
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setCreator(QStringLiteral("bangdan"));
        writer.setTitle(title);
        // As on a printer set up by preparePrinter: the template's margins are its own.
        QPageLayout layout = pageLayoutOf(report);
        layout.setMode(QPageLayout::FullPageMode);
        writer.setPageLayout(layout);
        QPainter painter;
        if (!painter.begin(&writer))
            fail(QStringLiteral("无法开始绘制"));
        renderReport(report, record, painter, writer.pageLayout());
        if (!painter.end())
            fail(QStringLiteral("无法完成绘制"));
    }
    if (!file.commit())
        fail(file.errorString());
}

bool printReport(const ReportTemplate &report, const ReportRecord &record, QPrinter &printer) {
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    renderReport(report, record, painter, printer.pageLayout());
    return painter.end();
}
