#include "reports/templatesource.h"

#include <cmath>

#include "common/error.h"

namespace {

// One word of a line. box=0,0,190,12 has key "box" and value "0,0,190,12", while bold has only a
// key. hasValue tells bold from "bold=", whose value is present but empty.
struct Token {
    QString key;  // empty for a lone quoted string
    QString value;
    bool hasValue = false;
    bool quoted = false;
};

class LineError : public Error {
public:
    using Error::Error;
};

// Callers rely on this never returning: tokenize, for one, reads the next character right after
// its end-of-line check.
[[noreturn]] void fail(const QString &text) {
    throw LineError(text);
}

// Walks the line once with i as the shared position. A line that is not blank gives at least one
// token or throws, which is why parseTemplateSource can take first() unchecked. For example, text
// bold "A B" gives the keys "text" and "bold", then a token with an empty key and the value A B.
QList<Token> tokenize(const QString &line) {
    QList<Token> tokens;
    const qsizetype n = line.size();
    qsizetype i = 0;
    // Expects i on the opening quote and leaves it just past the closing one. Quoted text cannot
    // run on to the next source line; a line break inside it has to be written as \n.
    auto quoted = [&](QString &out) {
        ++i;  // opening quote
        while (true) {
            if (i >= n)
                fail(QStringLiteral("unterminated quoted text"));
            const QChar c = line.at(i++);
            if (c == QLatin1Char('"'))
                return;
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (i >= n)
                fail(QStringLiteral("unterminated quoted text"));
            const QChar e = line.at(i++);
            if (e == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (e == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (e == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else if (e == QLatin1Char('"') || e == QLatin1Char('\\'))
                out += e;
            else
                fail(QStringLiteral("unknown escape \\%1").arg(e));
        }
    };
    while (true) {
        while (i < n && line.at(i).isSpace())
            ++i;
        if (i >= n)
            break;
        Token t;
        if (line.at(i) == QLatin1Char('"')) {
            quoted(t.value);
            t.hasValue = t.quoted = true;
        } else {
            while (i < n && !line.at(i).isSpace() && line.at(i) != QLatin1Char('=') &&
                   line.at(i) != QLatin1Char('"'))
                t.key += line.at(i++);
            // Only a leading "=" gets here, since spaces and quotes were dealt with above.
            // Rejecting it keeps an empty key as the sure sign of a lone quoted string.
            if (t.key.isEmpty())
                fail(QStringLiteral("unexpected \"%1\"").arg(line.at(i)));
            if (i < n && line.at(i) == QLatin1Char('=')) {
                ++i;
                t.hasValue = true;
                if (i < n && line.at(i) == QLatin1Char('"')) {
                    quoted(t.value);
                    t.quoted = true;
                } else {
                    // An unquoted value runs to the next space, so a family name with spaces needs
                    // quotes: family=Noto Sans would leave "Sans" as a token of its own.
                    while (i < n && !line.at(i).isSpace())
                        t.value += line.at(i++);
                }
            }
        }
        // Catches words that touch, such as "a"bold or bold"a", which would otherwise be read as
        // two tokens.
        if (i < n && !line.at(i).isSpace())
            fail(QStringLiteral("missing space after \"%1\"")
                     .arg(t.key.isEmpty() ? t.value : t.key));
        tokens << t;
    }
    return tokens;
}

double number(const QString &text, const QString &what) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        fail(QStringLiteral("%1: \"%2\" is not a number").arg(what, text));
    // The stream keeps hundredths.
    return std::round(v * 100) / 100;
}

// split keeps empty parts, so "1,,2" counts as three and its middle part then fails in number().
// Callers can index the result up to count - 1.
QList<double> numbers(const QString &text, QChar separator, int count, const QString &what) {
    const QStringList parts = text.split(separator);
    if (parts.size() != count)
        fail(QStringLiteral("%1 takes %2 numbers separated by \"%3\"")
                 .arg(what)
                 .arg(count)
                 .arg(separator));
    QList<double> out;
    for (const QString &p : parts)
        out << number(p, what);
    return out;
}

// Keeps the order of the names and drops blank ones: "A, ,B" gives A and B. Text without a name
// gives an empty list, not an error.
QStringList families(const QString &text) {
    QStringList out;
    for (const QString &f : text.split(QLatin1Char(','))) {
        const QString name = f.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}

// Sides are OR-ed together, so their order and repeats do not matter. "none" and "all" count only
// as the whole value, and sides are not trimmed: "left, top" with a space fails.
int frameOf(const QString &text) {
    if (text == QLatin1String("none"))
        return 0;
    if (text == QLatin1String("all"))
        return FrameSide::All;
    int frame = 0;
    for (const QString &side : text.split(QLatin1Char(','))) {
        if (side == QLatin1String("left"))
            frame |= FrameSide::Left;
        else if (side == QLatin1String("top"))
            frame |= FrameSide::Top;
        else if (side == QLatin1String("right"))
            frame |= FrameSide::Right;
        else if (side == QLatin1String("bottom"))
            frame |= FrameSide::Bottom;
        else
            fail(QStringLiteral("unknown frame side \"%1\"").arg(side));
    }
    return frame;
}

// The font in force between lines. Reader and writer both start from these initial values, so a
// text matching them needs no font line.
struct FontDefaults {
    QStringList families;
    double points = 10;
};

void needValue(const Token &t) {
    if (!t.hasValue)
        fail(QStringLiteral("\"%1\" needs a value").arg(t.key));
}

// Settings that are not named keep what the page already has, and a repeated one takes its last
// value. The flags accept no value: landscape=1 ends up as an unknown setting.
void readPage(const QList<Token> &tokens, ReportPage &page) {
    for (const Token &t : tokens.sliced(1)) {
        if (t.key == QLatin1String("paper")) {
            needValue(t);
            const QList<double> v = numbers(t.value, QLatin1Char('x'), 2, t.key);
            page.paperWidth = v[0];
            page.paperHeight = v[1];
        } else if (t.key == QLatin1String("margins")) {
            needValue(t);
            const QList<double> v = numbers(t.value, QLatin1Char(','), 4, t.key);
            page.margins = QMarginsF(v[0], v[1], v[2], v[3]);
        } else if (t.key == QLatin1String("landscape") && !t.hasValue) {
            page.orientation = QPageLayout::Landscape;
        } else if (t.key == QLatin1String("portrait") && !t.hasValue) {
            page.orientation = QPageLayout::Portrait;
        } else {
            fail(QStringLiteral("unknown page setting \"%1\"")
                     .arg(t.key.isEmpty() ? t.value : t.key));
        }
    }
}

// Changes only what is named, so "font points=12" keeps the earlier families. The values are not
// checked against the limits here; that happens on the text line that copies them.
void readFont(const QList<Token> &tokens, FontDefaults &font) {
    for (const Token &t : tokens.sliced(1)) {
        needValue(t);
        if (t.key == QLatin1String("family"))
            font.families = families(t.value);
        else if (t.key == QLatin1String("points"))
            font.points = number(t.value, t.key);
        else
            fail(QStringLiteral("unknown font setting \"%1\"")
                     .arg(t.key.isEmpty() ? t.value : t.key));
    }
}

ReportObject readObject(const QList<Token> &tokens, ReportObjectKind kind,
                        const FontDefaults &font) {
    ReportObject o;
    o.kind = kind;
    const bool isText = kind == ReportObjectKind::Text;
    const bool holdsText = isText || kind == ReportObjectKind::QrCode;
    if (isText) {
        o.fontFamilies = font.families;
        o.fontSize = font.points;
    }
    bool placed = false, from = false, to = false, text = false;
    double toX = 0, toY = 0;
    for (const Token &t : tokens.sliced(1)) {
        const QString &k = t.key;
        if (k.isEmpty()) {
            if (!holdsText || text)
                fail(QStringLiteral("unexpected text \"%1\"").arg(t.value));
            o.text = t.value;
            text = true;
        } else if (k == QLatin1String("box") && kind != ReportObjectKind::Line) {
            needValue(t);
            const QList<double> v = numbers(t.value, QLatin1Char(','), 4, k);
            o.x = v[0], o.y = v[1], o.width = v[2], o.height = v[3];
            placed = true;
        } else if (k == QLatin1String("from") && kind == ReportObjectKind::Line) {
            needValue(t);
            const QList<double> v = numbers(t.value, QLatin1Char(','), 2, k);
            o.x = v[0], o.y = v[1];
            from = true;
        } else if (k == QLatin1String("to") && kind == ReportObjectKind::Line) {
            needValue(t);
            const QList<double> v = numbers(t.value, QLatin1Char(','), 2, k);
            toX = v[0], toY = v[1];
            to = true;
        } else if (k == QLatin1String("pen") && kind != ReportObjectKind::QrCode) {
            needValue(t);
            o.penWidth = number(t.value, k);
        } else if (isText && k == QLatin1String("points")) {
            needValue(t);
            o.fontSize = number(t.value, k);
        } else if (isText && k == QLatin1String("family")) {
            needValue(t);
            o.fontFamilies = families(t.value);
        } else if (isText && !t.hasValue && k == QLatin1String("bold")) {
            o.bold = true;
        } else if (isText && !t.hasValue && k == QLatin1String("italic")) {
            o.italic = true;
        } else if (isText && !t.hasValue && k == QLatin1String("underline")) {
            o.underline = true;
        } else if (isText && !t.hasValue && k == QLatin1String("wrap")) {
            o.wordWrap = true;
        } else if (isText && k == QLatin1String("align")) {
            needValue(t);
            if (t.value == QLatin1String("left"))
                o.align = HAlign::Left;
            else if (t.value == QLatin1String("center"))
                o.align = HAlign::Center;
            else if (t.value == QLatin1String("right"))
                o.align = HAlign::Right;
            else
                fail(QStringLiteral("unknown alignment \"%1\"").arg(t.value));
        } else if (isText && k == QLatin1String("valign")) {
            needValue(t);
            if (t.value == QLatin1String("top"))
                o.valign = VAlign::Top;
            else if (t.value == QLatin1String("middle"))
                o.valign = VAlign::Middle;
            else if (t.value == QLatin1String("bottom"))
                o.valign = VAlign::Bottom;
            else
                fail(QStringLiteral("unknown vertical alignment \"%1\"").arg(t.value));
        } else if (isText && k == QLatin1String("frame")) {
            needValue(t);
            o.frame = frameOf(t.value);
        } else {
            fail(QStringLiteral("unknown setting \"%1\"").arg(k));
        }
    }
    if (kind == ReportObjectKind::Line) {
        if (!from || !to)
            fail(QStringLiteral("a line needs from= and to="));
        o.width = std::round((toX - o.x) * 100) / 100;
        o.height = std::round((toY - o.y) * 100) / 100;
    } else if (!placed) {
        fail(QStringLiteral("missing box="));
    }
    return o;
}

// Shortest form with at most two decimals: 0.30 becomes "0.3" and 210.00 becomes "210". The
// decimal point stops the loop, so the zeros of 100 survive. Tiny values are handled first because
// -0.003 would otherwise come out as "-0".
QString num(double v) {
    if (std::abs(v) < 0.005)
        return QStringLiteral("0");
    QString s = QString::number(v, 'f', 2);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

// The inverse of the escapes in tokenize. A raw line break would cut the statement in two, because
// the reader splits the source into lines before it looks at quotes.
QString quote(const QString &text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// Meant for a frame with at least one side: 0 would give empty text, which frameOf rejects, so the
// writer leaves frame= out in that case.
QString frameText(int frame) {
    if (frame == FrameSide::All)
        return QStringLiteral("all");
    QStringList sides;
    if (frame & FrameSide::Left)
        sides << QStringLiteral("left");
    if (frame & FrameSide::Top)
        sides << QStringLiteral("top");
    if (frame & FrameSide::Right)
        sides << QStringLiteral("right");
    if (frame & FrameSide::Bottom)
        sides << QStringLiteral("bottom");
    return sides.join(QLatin1Char(','));
}

// Written without spaces, so that the reader takes it as one unquoted value.
QString boxText(const ReportObject &o) {
    return QStringLiteral("box=%1,%2,%3,%4").arg(num(o.x), num(o.y), num(o.width), num(o.height));
}

}  // namespace

ReportTemplate parseTemplateSource(const QString &source) {
    ReportTemplate report;
    FontDefaults font;
    bool pageSeen = false;
    // Everything read before a line has been checked already, so each line checks only what
    // it sets: the page, or the one object it adds. The first value outside the limits is
    // still reported on the line that wrote it, and a long source is read in linear time.
    const auto add = [&report, &font](const QList<Token> &tokens, ReportObjectKind kind) {
        report.objects.push_back(readObject(tokens, kind, font));
        validateObject(report.objects.back(), report.objects.size() - 1);
    };
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        try {
            const QList<Token> tokens = tokenize(line);
            const QString &what = tokens.first().key;
            if (what == QLatin1String("page")) {
                if (pageSeen)
                    fail(QStringLiteral("a template has one page"));
                pageSeen = true;
                readPage(tokens, report.page);
                validatePage(report.page);
            } else if (what == QLatin1String("font")) {
                readFont(tokens, font);
            } else if (what == QLatin1String("text")) {
                add(tokens, ReportObjectKind::Text);
            } else if (what == QLatin1String("line")) {
                add(tokens, ReportObjectKind::Line);
            } else if (what == QLatin1String("rect")) {
                add(tokens, ReportObjectKind::Rect);
            } else if (what == QLatin1String("qr")) {
                add(tokens, ReportObjectKind::QrCode);
            } else {
                fail(QStringLiteral("unknown statement \"%1\"")
                         .arg(what.isEmpty() ? tokens.first().value : what));
            }
        } catch (const Error &e) {
            throw Error(QStringLiteral("line %1: %2").arg(i + 1).arg(e.text()));
        }
    }
    return report;
}

QString writeTemplateSource(const ReportTemplate &report) {
    validateTemplate(report);
    QStringList out;
    const ReportPage &page = report.page;
    const QMarginsF &m = page.margins;
    out << QStringLiteral("page paper=%1x%2 %3 margins=%4,%5,%6,%7")
               .arg(num(page.paperWidth), num(page.paperHeight),
                    page.orientation == QPageLayout::Landscape ? QStringLiteral("landscape")
                                                               : QStringLiteral("portrait"),
                    num(m.left()), num(m.top()), num(m.right()), num(m.bottom()));
    FontDefaults font;
    const ReportObject plain;
    for (const ReportObject &o : report.objects) {
        QStringList parts;
        switch (o.kind) {
            case ReportObjectKind::Line:
                parts << QStringLiteral("line")
                      << QStringLiteral("from=%1,%2").arg(num(o.x), num(o.y))
                      << QStringLiteral("to=%1,%2").arg(num(o.x + o.width), num(o.y + o.height));
                break;
            case ReportObjectKind::Rect:
                parts << QStringLiteral("rect") << boxText(o);
                break;
            case ReportObjectKind::QrCode:
                parts << QStringLiteral("qr") << boxText(o) << quote(o.text);
                out << parts.join(QLatin1Char(' '));
                continue;
            case ReportObjectKind::Text:
                if (o.fontFamilies != font.families) {
                    font.families = o.fontFamilies;
                    font.points = o.fontSize;
                    out << QStringLiteral("font family=%1 points=%2")
                               .arg(quote(font.families.join(QStringLiteral(", "))),
                                    num(font.points));
                }
                parts << QStringLiteral("text") << boxText(o);
                if (num(o.fontSize) != num(font.points))
                    parts << QStringLiteral("points=") + num(o.fontSize);
                if (o.bold)
                    parts << QStringLiteral("bold");
                if (o.italic)
                    parts << QStringLiteral("italic");
                if (o.underline)
                    parts << QStringLiteral("underline");
                if (o.wordWrap)
                    parts << QStringLiteral("wrap");
                if (o.align == HAlign::Center)
                    parts << QStringLiteral("align=center");
                else if (o.align == HAlign::Right)
                    parts << QStringLiteral("align=right");
                if (o.valign == VAlign::Top)
                    parts << QStringLiteral("valign=top");
                else if (o.valign == VAlign::Bottom)
                    parts << QStringLiteral("valign=bottom");
                if (o.frame)
                    parts << QStringLiteral("frame=") + frameText(o.frame);
                break;
        }
        if (num(o.penWidth) != num(plain.penWidth))
            parts << QStringLiteral("pen=") + num(o.penWidth);
        if (o.kind == ReportObjectKind::Text)
            parts << quote(o.text);
        out << parts.join(QLatin1Char(' '));
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
