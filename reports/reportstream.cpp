#include "reports/reportstream.h"

#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <cmath>

namespace {

constexpr char Magic[4] = {'B', 'D', 'R', 'T'};
// kind, five lengths, two empty strings, font size, four flag bytes
constexpr qsizetype MinObjectBytes = 1 + 5 * 4 + 2 * 4 + 4 + 4;

qint32 hundredths(double value) {
    // Rounds instead of cutting off: 0.29 * 100 is slightly below 29 in binary floating point and
    // would otherwise be stored as 28. Validated values stay far inside qint32; the largest
    // coordinate, 5000, becomes 500000.
    return qint32(std::lround(value * 100));
}
double fromHundredths(qint32 value) {
    return value / 100.0;
}

// Collects the stream in memory. Integers go through a four-byte buffer in little-endian order, so
// the result does not depend on the machine.
class Writer {
public:
    void u8(quint8 v) { out_.append(char(v)); }
    void i32(qint32 v) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        out_.append(bytes, 4);
    }
    void u32(quint32 v) {
        char bytes[4];
        qToLittleEndian(v, bytes);
        out_.append(bytes, 4);
    }
    void str(const QString &s) {
        const QByteArray utf8 = s.toUtf8();
        // The length counts UTF-8 bytes, not characters: "é" is stored with length 2.
        u32(quint32(utf8.size()));
        out_.append(utf8);
    }
    void raw(const char *data, qsizetype size) { out_.append(data, size); }
    // Moves the buffer out, so this is the last call on a Writer.
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

// Reads a body from front to back. Failures leave as ReportBodyError, so callers need no check
// after each read.
class Reader {
public:
    explicit Reader(const QByteArray &data) : data_(data) {}

    // Offsets in messages count the version byte, so they match a hex dump of the stream.
    qsizetype offset() const { return pos_ + 1; }
    qsizetype remaining() const { return data_.size() - pos_; }

    void need(qsizetype n) const {
        // Called before the bytes are touched, which keeps pos_ within the data and remaining()
        // from going negative.
        if (n > remaining())
            fail(QStringLiteral("Unexpected end of data at byte %1").arg(offset()));
    }
    [[noreturn]] void fail(const QString &text) const { throw ReportBodyError(text); }

    quint8 u8() {
        need(1);
        return quint8(data_[pos_++]);
    }
    qint32 i32() {
        need(4);
        // The position may have any alignment, since texts of any length come before it;
        // qFromLittleEndian reads from unaligned addresses.
        const auto v = qFromLittleEndian<qint32>(data_.constData() + pos_);
        pos_ += 4;
        return v;
    }
    quint32 u32() {
        need(4);
        const auto v = qFromLittleEndian<quint32>(data_.constData() + pos_);
        pos_ += 4;
        return v;
    }
    QString str() {
        // Taken before the length is read, so messages point at the start of the length field.
        const qsizetype at = offset();
        const quint32 size = u32();
        // Compared in 64 bits, so a length of 2^31 or more cannot turn negative and pass.
        if (qint64(size) > qint64(remaining()))
            fail(QStringLiteral("Text length %1 at byte %2 runs past the end of data")
                     .arg(size)
                     .arg(at));
        // Stateless makes a sequence cut off at the end of the text an error instead of a rest
        // kept for a next call. The decoder works only when its result is converted to QString, so
        // hasError() has to come after that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString s = decoder(QByteArrayView(data_.constData() + pos_, size));
        if (decoder.hasError())
            fail(QStringLiteral("Text at byte %1 is not valid UTF-8").arg(at));
        pos_ += size;
        return s;
    }
    bool matches(const char *bytes, qsizetype n) {
        need(n);
        const bool same = QByteArrayView(data_.constData() + pos_, n) == QByteArrayView(bytes, n);
        // Moves on whether or not the bytes were equal.
        pos_ += n;
        return same;
    }

private:
    // A reference, not a copy: the byte array must outlive the Reader.
    const QByteArray &data_;
    qsizetype pos_ = 0;
};

}  // namespace

QByteArray writeReportStream(const ReportTemplate &report) {
    validateTemplate(report);
    Writer w;
    const bool hasQr =
        std::any_of(report.objects.begin(), report.objects.end(),
                    [](const ReportObject &o) { return o.kind == ReportObjectKind::QrCode; });
    w.u8(hasQr ? ReportStreamQrVersion : ReportStreamVersion);
    w.raw(Magic, 4);
    const ReportPage &page = report.page;
    w.i32(hundredths(page.paperWidth));
    w.i32(hundredths(page.paperHeight));
    w.u8(page.orientation == QPageLayout::Landscape ? 1 : 0);
    w.i32(hundredths(page.margins.left()));
    w.i32(hundredths(page.margins.top()));
    w.i32(hundredths(page.margins.right()));
    w.i32(hundredths(page.margins.bottom()));
    w.u32(quint32(report.objects.size()));
    for (const ReportObject &o : report.objects) {
        w.u8(quint8(o.kind));
        w.i32(hundredths(o.x));
        w.i32(hundredths(o.y));
        w.i32(hundredths(o.width));
        w.i32(hundredths(o.height));
        w.i32(hundredths(o.penWidth));
        w.str(o.text);
        w.str(o.fontFamilies.join(QLatin1Char(',')));
        w.i32(hundredths(o.fontSize));
        w.u8(quint8((o.bold ? 1 : 0) | (o.italic ? 2 : 0) | (o.underline ? 4 : 0)));
        w.u8(quint8(quint8(o.align) | (quint8(o.valign) << 4)));
        w.u8(quint8(o.frame));
        w.u8(o.wordWrap ? 1 : 0);
    }
    return w.take();
}

ReportTemplate readReportBody(quint8 version, const QByteArray &body) {
    if (version != ReportStreamVersion && version != ReportStreamQrVersion)
        throw ReportBodyError(QStringLiteral("Unsupported report version %1").arg(version));
    Reader r(body);
    if (!r.matches(Magic, 4))
        r.fail(QStringLiteral("Not a report body: bad signature"));

    ReportTemplate report;
    ReportPage &page = report.page;
    page.paperWidth = fromHundredths(r.i32());
    page.paperHeight = fromHundredths(r.i32());
    const quint8 orientation = r.u8();
    if (orientation > 1)
        r.fail(QStringLiteral("Unknown page orientation %1").arg(orientation));
    page.orientation = orientation ? QPageLayout::Landscape : QPageLayout::Portrait;
    const double left = fromHundredths(r.i32());
    const double top = fromHundredths(r.i32());
    const double right = fromHundredths(r.i32());
    const double bottom = fromHundredths(r.i32());
    page.margins = QMarginsF(left, top, right, bottom);

    const qsizetype countAt = r.offset();
    const quint32 count = r.u32();
    // Each object takes at least MinObjectBytes, so a count the data cannot hold is refused
    // before anything is built for it.
    if (qint64(count) > qint64(r.remaining() / MinObjectBytes))
        r.fail(
            QStringLiteral("Object count %1 at byte %2 exceeds the data").arg(count).arg(countAt));
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype at = r.offset();
        ReportObject o;
        const quint8 kind = r.u8();
        const quint8 lastKind = version >= ReportStreamQrVersion ? 4 : 3;
        if (kind < 1 || kind > lastKind)
            r.fail(QStringLiteral("Unknown object kind %1 at byte %2").arg(kind).arg(at));
        o.kind = ReportObjectKind(kind);
        o.x = fromHundredths(r.i32());
        o.y = fromHundredths(r.i32());
        o.width = fromHundredths(r.i32());
        o.height = fromHundredths(r.i32());
        o.penWidth = fromHundredths(r.i32());
        o.text = r.str();
        const QString families = r.str();
        if (!families.isEmpty())
            o.fontFamilies = families.split(QLatin1Char(','));
        o.fontSize = fromHundredths(r.i32());
        const quint8 style = r.u8();
        const quint8 align = r.u8();
        const quint8 frame = r.u8();
        const quint8 flags = r.u8();
        if ((style & ~7) || (align & 0x0f) > 2 || (align >> 4) > 2 || (frame & ~FrameSide::All) ||
            (flags & ~1))
            r.fail(QStringLiteral("Bad flags of the object at byte %1").arg(at));
        o.bold = style & 1;
        o.italic = style & 2;
        o.underline = style & 4;
        o.align = HAlign(align & 0x0f);
        o.valign = VAlign(align >> 4);
        o.frame = frame;
        o.wordWrap = flags & 1;
        report.objects.push_back(std::move(o));
    }
    if (r.remaining() != 0)
        r.fail(QStringLiteral("Unexpected data after the last object at byte %1").arg(r.offset()));
    try {
        validateTemplate(report);
    } catch (const ReportBodyError &) {
        throw;
    } catch (const Error &e) {
        throw ReportBodyError(e.text());
    }
    return report;
}
