#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "reports/base64.h"
#include "reports/render.h"
#include "reports/reportstream.h"
#include "reports/templateloader.h"
#include "reports/templatesource.h"

namespace {

const QString NoVersionText =
    QStringLiteral("Invalid binary report\nUnable to read report version");

// Other tests lean on details set here: streamLayoutIsPinned() repeats the paper size and
// orientation as bytes, the font size case in loading_data() searches for the font name, and the
// patched offsets count on the title being the first object.
ReportTemplate smallTemplate(const QString &text = QStringLiteral("车号：[车号]")) {
    ReportTemplate t;
    t.page.paperWidth = 148;
    t.page.paperHeight = 210;
    t.page.orientation = QPageLayout::Landscape;
    ReportObject title;
    title.x = 0, title.y = 0, title.width = 190, title.height = 12;
    title.text = text;
    title.fontFamilies = {QStringLiteral("Droid Sans Fallback")};
    title.fontSize = 12.5;
    title.bold = true;
    title.align = HAlign::Center;
    title.frame = FrameSide::All;
    ReportObject line;
    line.kind = ReportObjectKind::Line;
    line.x = 0, line.y = 14, line.width = 190, line.height = 0;
    t.objects = {title, line};
    return t;
}

// A stream whose length is not a multiple of three, so its Base64 ends in padding.
QByteArray paddedStream() {
    QString text = QStringLiteral("车号：[车号]");
    QByteArray stream = writeReportStream(smallTemplate(text));
    // Adds one dot to the title per pass and writes the stream anew until its size leaves a
    // remainder. If a pass goes from 150 to 151 bytes, the last group holds one byte and the
    // Base64 ends in two padding signs; at 152 it would end in one.
    while (stream.size() % 3 == 0) {
        text += QLatin1Char('.');
        stream = writeReportStream(smallTemplate(text));
    }
    return stream;
}

// The version is the first byte, and the body after it stays valid, so the outcome depends on the
// version alone. The writer produces 1; loading_data() expects a warning for 0 and 31 and an
// exception for 32 and 255.
QByteArray withVersion(quint8 version) {
    QByteArray stream = writeReportStream(smallTemplate());
    stream[0] = char(version);
    return stream;
}

// The valid stream with a 32-bit value overwritten at a byte offset.
QByteArray patched(qsizetype offset, quint32 value) {
    // Four bytes are replaced, lowest first, so offset + 4 must not pass the end of the stream.
    // With a one-byte field, such as the object kind, the three bytes after it change as well.
    QByteArray stream = writeReportStream(smallTemplate());
    qToLittleEndian(value, stream.data() + offset);
    return stream;
}

// Offsets in the stream of smallTemplate(): version, magic, page (4+4+1+16), count.
constexpr qsizetype CountOffset = 1 + 4 + 25;
// Comes to 55: the count at byte 30 takes 4 bytes, then the first object has its kind in 1 byte
// and 20 more bytes before the length of its text. A change to the stream layout has to be
// followed here, or the patched cases hit another field.
constexpr qsizetype FirstTextLengthOffset = CountOffset + 4 + 1 + 20;

// A short write counts as a failure too. The file is closed on return, which puts its bytes on
// disk before the caller loads it. The fixed name cannot clash as long as each call gets a
// directory of its own.
QString writeFile(const QTemporaryDir &dir, const QByteArray &content) {
    const QString path = dir.filePath(QStringLiteral("bangdanprint.bin"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        qFatal("cannot write the template file");
    return path;
}

// Either one of the two thrown texts, or at most one message box with an empty page.
void checkOutcome(const QByteArray &stream) {
    // Random input can be harmless by chance, so a load without a warning passes whatever it
    // contains. A failure is an unknown message, a warning that comes with objects, or an
    // exception of another type, which is not caught here.
    try {
        const LoadedReport loaded = loadReport(stream);
        if (!loaded.warning.isEmpty()) {
            QVERIFY(loaded.warning.startsWith(QStringLiteral("Invalid binary report\n")));
            QVERIFY(loaded.report.objects.empty());
        }
    } catch (const Error &e) {
        QVERIFY2(e.text() == NoVersionText ||
                     e.text().startsWith(
                         QStringLiteral("Invalid binary report\nInvalid report version ")),
                 qPrintable(e.text()));
    }
}

}  // namespace

class TestTemplateLoading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void base64Lenient_data();
    void base64Lenient();
    void loading_data();
    void loading();
    void missingFile();
    void notARegularSmallFile_data();
    void notARegularSmallFile();
    void truncatedBodies();
    void randomBytes();
    void streamLayoutIsPinned();
    void streamRoundTrip();
    void shippedSourceRoundTrip();
    void qrCodeStream();
    void sourceErrors_data();
    void sourceErrors();
    void placeholders_data();
    void placeholders();
    void geometry_data();
    void geometry();
};

// clang-format off
void TestTemplateLoading::base64Lenient_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("decoded");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("plain") << QByteArray("TWFu") << QByteArray("Man");
    QTest::newRow("padded") << QByteArray("TWE=") << QByteArray("Ma");
    QTest::newRow("unpadded two") << QByteArray("TWE") << QByteArray("Ma");
    // Two characters carry 12 bits: the first 8 make the byte and the other 4 are dropped. Three
    // characters, as in the row above, carry 18 bits and give two bytes; a lone one has too few
    // for any.
    QTest::newRow("unpadded one") << QByteArray("TQ") << QByteArray("M");
    QTest::newRow("lone character") << QByteArray("T") << QByteArray();
    QTest::newRow("line breaks and spaces")
        << QByteArray(" TW\r\nFu\tTW Fu\n") << QByteArray("ManMan");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFTWFu") << QByteArray("Man");
    QTest::newRow("stops at padding") << QByteArray("TWE=TWFu") << QByteArray("Ma");
    QTest::newRow("no alphabet") << QByteArray("!!-_*\n") << QByteArray();
    // AP8A gives 00 ff 00 and the unpadded /w gives ff. The size is passed because the expected
    // bytes contain zeros, at which a plain C string would end.
    QTest::newRow("all byte values") << QByteArray("AP8A/w") << QByteArray("\x00\xff\x00\xff", 4);
}
// clang-format on

void TestTemplateLoading::base64Lenient() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, decoded);
    QCOMPARE(decodeBase64Lenient(text), decoded);
}

// clang-format off
void TestTemplateLoading::loading_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");    // thrown text, or empty
    QTest::addColumn<QString>("message");  // message box text, or empty
    QTest::addColumn<int>("objects");

    // The rows for unpadded text and for text after padding need a Base64 form that ends in
    // padding; the check below fails if it no longer does.
    const QByteArray good = paddedStream();
    const QByteArray goodText = good.toBase64();
    QVERIFY(goodText.endsWith('='));
    const int count = int(smallTemplate().objects.size());
    const QString invalid = QStringLiteral("Invalid binary report\n");

    QTest::newRow("empty file") << QByteArray() << NoVersionText << QString() << 0;
    QTest::newRow("no Base64 characters")
        << QByteArray("!!! ***\r\n") << NoVersionText << QString() << 0;
    QTest::newRow("only padding") << QByteArray("====") << NoVersionText << QString() << 0;
    QTest::newRow("version 32") << withVersion(32).toBase64()
                                << invalid + QStringLiteral("Invalid report version 32")
                                << QString() << 0;
    QTest::newRow("version 255") << withVersion(255).toBase64()
                                 << invalid + QStringLiteral("Invalid report version 255")
                                 << QString() << 0;
    // Together with the row for 32 this marks the border: at 31 the version is named in a warning
    // and an empty page is returned, at 32 the loader throws.
    QTest::newRow("version 31") << withVersion(31).toBase64() << QString()
                                << invalid + QStringLiteral("Unsupported report version 31") << 0;
    QTest::newRow("version 0") << withVersion(0).toBase64() << QString()
                               << invalid + QStringLiteral("Unsupported report version 0") << 0;
    QTest::newRow("valid") << goodText << QString() << QString() << count;
    QTest::newRow("line breaks and spaces")
        << encodeBase64Lines(good).replace('\n', "\r\n  ") << QString() << QString() << count;
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + goodText << QString() << QString() << count;
    QTest::newRow("unpadded text")
        << QByteArray(goodText).replace('=', "") << QString() << QString() << count;
    // QUJD stands for three more bytes. Were they decoded instead of ignored, the load would end
    // with the warning about trailing data.
    QTest::newRow("text after padding") << goodText + "QUJD" << QString() << QString() << count;
    // The first byte is a valid version, so the reader gets as far as the signature. The escape
    // ends before g, which is not a hex digit.
    QTest::newRow("damaged body") << QByteArray("\x01garbage").toBase64() << QString()
                                  << invalid + QStringLiteral("Not a report body: bad signature")
                                  << 0;
    QTest::newRow("version byte alone")
        << QByteArray("\x01").toBase64() << QString()
        << invalid + QStringLiteral("Unexpected end of data at byte 1") << 0;
    QByteArray truncated = good;
    truncated.chop(3);
    QTest::newRow("truncated body")
        << truncated.toBase64() << QString()
        << invalid + QStringLiteral("Unexpected end of data at byte %1").arg(good.size() - 3) << 0;
    QTest::newRow("trailing bytes")
        << (good + "x").toBase64() << QString()
        << invalid +
               QStringLiteral("Unexpected data after the last object at byte %1").arg(good.size())
        << 0;
    // The count is held against the bytes that are left and reported at its own offset, instead of
    // the reader running on until the data ends.
    QTest::newRow("huge object count")
        << patched(CountOffset, 0xffffffffu).toBase64() << QString()
        << invalid + QStringLiteral("Object count 4294967295 at byte %1 exceeds the data")
                         .arg(CountOffset)
        << 0;
    QTest::newRow("huge text length")
        << patched(FirstTextLengthOffset, 0x7fffffffu).toBase64() << QString()
        << invalid + QStringLiteral("Text length 2147483647 at byte %1 runs past the end of data")
                         .arg(FirstTextLengthOffset)
        << 0;
    QTest::newRow("unknown object kind")
        << patched(CountOffset + 4, 9).toBase64() << QString()
        << invalid + QStringLiteral("Unknown object kind 9 at byte %1").arg(CountOffset + 4) << 0;
    QTest::newRow("font size out of range")
        <<
        [] {
            // The writer refuses such a size, so it is put into a written stream.
            QByteArray s = writeReportStream(smallTemplate());
            // The font size follows the family name, which is 19 bytes long. Searching for the
            // name saves counting the bytes of the title in front of it.
            const qsizetype at = s.indexOf("Droid Sans Fallback") + 19;
            qToLittleEndian(qint32(50), s.data() + at);
            return s.toBase64();
        }()
        << QString()
        << invalid + QStringLiteral("Template value out of range: font size of object 1") << 0;
}
// clang-format on

void TestTemplateLoading::loading() {
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    QFETCH(QString, message);
    QFETCH(int, objects);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = writeFile(dir, file);
    // Declared outside the try block so that it is compared on both ways out: after an exception
    // it is still empty, as the message column must be.
    QString warning;
    try {
        const LoadedReport loaded = loadTemplateFile(path);
        const ReportTemplate &t = loaded.report;
        warning = loaded.warning;
        QVERIFY2(error.isEmpty(), "an error was expected");
        QCOMPARE(int(t.objects.size()), objects);
        // The title is taken from the loaded report because paddedStream() may have added dots to
        // it; the other fields are compared with those of a fresh template.
        if (objects)
            QCOMPARE(t, smallTemplate(t.objects[0].text));
        else
            QCOMPARE(t, ReportTemplate());  // one empty page
    } catch (const Error &e) {
        QCOMPARE(e.text(), error);
    }
    QCOMPARE(warning, message);
}

void TestTemplateLoading::missingFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bangdanprint.bin"));
    try {
        loadTemplateFile(path);
        QFAIL("a missing file loaded");
    } catch (const Error &e) {
        QCOMPARE(e.text(),
                 QStringLiteral("Unable to open file \"%1\": No such file or directory").arg(path));
    }
}

void TestTemplateLoading::truncatedBodies() {
    const QByteArray good = writeReportStream(smallTemplate());
    // Cuts the stream at each length from nothing to one byte short. With no version byte the
    // loader throws; from one byte on the version can be read, so the cut has to come back as a
    // warning without half-read objects.
    for (qsizetype n = 0; n < good.size(); ++n) {
        const QByteArray cut = good.first(n);
        if (n == 0) {
            QVERIFY_THROWS_EXCEPTION(Error, loadReport(cut));
            continue;
        }
        const LoadedReport loaded = loadReport(cut);
        QVERIFY2(!loaded.warning.isEmpty(), qPrintable(QString::number(n)));
        QVERIFY(loaded.report.objects.empty());
    }
}

void TestTemplateLoading::randomBytes() {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(20251213);
    const QByteArray good = writeReportStream(smallTemplate());
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes(random.bounded(0, 200), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        checkOutcome(bytes);
        checkOutcome(decodeBase64Lenient(bytes));
        // Damage a valid stream in one place, keeping a readable version byte.
        QByteArray damaged = good;
        // Index 0 is left alone, so the version stays 1 and the damage reaches the body reader.
        // The new byte may equal the old one, in which case the stream loads as usual.
        damaged[random.bounded(1, int(good.size()))] = char(random.bounded(256));
        checkOutcome(damaged);
    }
}

void TestTemplateLoading::streamLayoutIsPinned() {
    // A round trip would still pass if writer and reader changed together; fixed bytes would not.
    // Lengths are stored in hundredths of a millimetre: 148.00 is 14800, or 0x39d0, hence d0 39 00
    // 00. The 14 bytes are 1 + 4 + 4 + 4 + 1, and fromHex() skips the blanks.
    const QByteArray s = writeReportStream(smallTemplate());
    // Version, magic, paper width 148.00 mm and height 210.00 mm little-endian, landscape.
    QCOMPARE(s.first(14), QByteArray::fromHex("01 42445254 d0390000 08520000 01"));
}

void TestTemplateLoading::streamRoundTrip() {
    ReportTemplate t = smallTemplate();
    // Sets fields that smallTemplate() leaves alone and combines two frame sides in one value. The
    // margins keep to two decimals, the precision in which the paper size is stored.
    t.objects[0].valign = VAlign::Bottom;
    t.objects[0].wordWrap = true;
    t.objects[0].frame = FrameSide::Left | FrameSide::Bottom;
    t.page.margins = QMarginsF(1.25, 2, 3, 4.5);
    const LoadedReport loaded = loadReport(writeReportStream(t));
    QCOMPARE(loaded.report, t);
    QVERIFY(loaded.warning.isEmpty());
}

void TestTemplateLoading::shippedSourceRoundTrip() {
    QFile file(QStringLiteral(BANGDAN_TICKET_SOURCE));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const ReportTemplate shipped = parseTemplateSource(QString::fromUtf8(file.readAll()));
    QVERIFY(shipped.objects.size() > 20);
    const QStringList fields = fieldsOf(shipped);
    for (const char *name :
         {"票号",     "客户",     "车号",     "品名",     "规格",   "毛重",   "毛重日期",
          "皮重",     "皮重日期", "净重",     "大写",     "过磅员", "监磅员", "备注",
          "毛重来源", "皮重来源", "软件版本", "记录链头", "补打",   "二维码", "防伪码"})
        QVERIFY2(fields.contains(QString::fromUtf8(name)), name);
    const QString source = writeTemplateSource(shipped);
    QCOMPARE(parseTemplateSource(source), shipped);
    QCOMPARE(loadReport(decodeBase64Lenient(encodeBase64Lines(writeReportStream(shipped)))).report,
             shipped);
}

// A template with a QR code is written as version 2, which a reader of version 1 alone refuses
// whole; one without keeps version 1, byte for byte what it was.
void TestTemplateLoading::qrCodeStream() {
    ReportTemplate t = smallTemplate();
    ReportObject code;
    code.kind = ReportObjectKind::QrCode;
    code.x = 150, code.y = 90, code.width = 35, code.height = 35;
    code.text = QStringLiteral("[二维码]");
    t.objects.push_back(code);
    const QByteArray stream = writeReportStream(t);
    QCOMPARE(quint8(stream[0]), ReportStreamQrVersion);
    QCOMPARE(quint8(writeReportStream(smallTemplate())[0]), ReportStreamVersion);
    const LoadedReport loaded = loadReport(stream);
    QVERIFY(loaded.warning.isEmpty());
    QCOMPARE(loaded.report, t);
    QCOMPARE(fieldsOf(loaded.report),
             (QStringList{QStringLiteral("车号"), QStringLiteral("二维码")}));
    QCOMPARE(parseTemplateSource(writeTemplateSource(t)), t);

    // Read as version 1, the code's kind is unknown: the page is refused, never half drawn.
    QByteArray asFirst = stream;
    asFirst[0] = char(ReportStreamVersion);
    const qsizetype kindAt = writeReportStream(smallTemplate()).size();
    const LoadedReport refused = loadReport(asFirst);
    QCOMPARE(refused.warning,
             QStringLiteral("Invalid binary report\nUnknown object kind 4 at byte %1").arg(kindAt));
    QVERIFY(refused.report.objects.empty());
}

// clang-format off
void TestTemplateLoading::sourceErrors_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown statement") << QStringLiteral("# c\n\ncircle box=1,2,3,4")
                                       << QStringLiteral("line 3: unknown statement \"circle\"");
    QTest::newRow("bad number") << QStringLiteral("text box=1,2,x,4 \"a\"")
                                << QStringLiteral("line 1: box: \"x\" is not a number");
    QTest::newRow("unterminated") << QStringLiteral("text box=1,2,3,4 \"a")
                                  << QStringLiteral("line 1: unterminated quoted text");
    QTest::newRow("line without end")
        << QStringLiteral("line from=1,2") << QStringLiteral("line 1: a line needs from= and to=");
    QTest::newRow("font too small")
        << QStringLiteral("text box=1,2,3,4 points=0 \"a\"")
        << QStringLiteral("line 1: Template value out of range: font size of object 1");
    QTest::newRow("two pages") << QStringLiteral("page paper=148x210\npage paper=148x210")
                               << QStringLiteral("line 2: a template has one page");
    QTest::newRow("qr with a font") << QStringLiteral("qr box=1,2,30,30 points=9 \"[二维码]\"")
                                    << QStringLiteral("line 1: unknown setting \"points\"");
    QTest::newRow("qr with a pen") << QStringLiteral("qr box=1,2,30,30 pen=1 \"[二维码]\"")
                                   << QStringLiteral("line 1: unknown setting \"pen\"");
    QTest::newRow("qr without a box") << QStringLiteral("qr \"[二维码]\"")
                                      << QStringLiteral("line 1: missing box=");
}
// clang-format on

void TestTemplateLoading::sourceErrors() {
    QFETCH(QString, source);
    QFETCH(QString, error);
    try {
        parseTemplateSource(source);
        QFAIL("bad source parsed");
    } catch (const Error &e) {
        QCOMPARE(e.text(), error);
    }
}

// clang-format off
void TestTemplateLoading::placeholders_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expanded");
    QTest::newRow("field") << QStringLiteral("车号：[车号]") << QStringLiteral("车号：冀A12345");
    // The record calls this field Note, so both spellings show that letter case is ignored.
    QTest::newRow("other letter case") << QStringLiteral("[NOTE]/[note]") << QStringLiteral("x/x");
    QTest::newRow("spaces inside") << QStringLiteral("[ 车号 ]") << QStringLiteral("冀A12345");
    // An unknown name prints as nothing, whereas empty or unclosed brackets are ordinary text and
    // stay as they are.
    QTest::newRow("unknown field") << QStringLiteral("a[不存在]b") << QStringLiteral("ab");
    QTest::newRow("empty brackets") << QStringLiteral("a[]b") << QStringLiteral("a[]b");
    QTest::newRow("unclosed") << QStringLiteral("a[车号") << QStringLiteral("a[车号");
    // The inner pair is taken as the placeholder, and the outer brackets remain as text.
    QTest::newRow("nested") << QStringLiteral("[[车号]]") << QStringLiteral("[冀A12345]");
}
// clang-format on

void TestTemplateLoading::placeholders() {
    QFETCH(QString, text);
    QFETCH(QString, expanded);
    const ReportRecord record = recordOf({{QStringLiteral("车号"), QStringLiteral("冀A12345")},
                                          {QStringLiteral("Note"), QStringLiteral("x")}});
    QCOMPARE(expandFields(text, record), expanded);
}

// clang-format off
void TestTemplateLoading::geometry_data() {
    QTest::addColumn<bool>("fullPage");
    QTest::newRow("full page") << true;
    QTest::newRow("printer margins") << false;
}
// clang-format on

// A rectangle lands where the template puts it on the sheet, whatever the device's margins.
void TestTemplateLoading::geometry() {
    QFETCH(bool, fullPage);
    ReportTemplate t;
    t.page.paperWidth = 100;
    t.page.paperHeight = 80;
    t.page.margins = QMarginsF(5, 6, 5, 6);
    ReportObject rect;
    rect.kind = ReportObjectKind::Rect;
    rect.x = 10, rect.y = 20, rect.width = 30, rect.height = 40;
    rect.penWidth = 0.5;
    t.objects = {rect};

    // 10 pixels a millimetre.
    const QMarginsF deviceMargins(3, 4, 3, 4);
    QPageLayout layout(QPageSize(QSizeF(100, 80), QPageSize::Millimeter), QPageLayout::Portrait,
                       deviceMargins, QPageLayout::Millimeter);
    layout.setMode(fullPage ? QPageLayout::FullPageMode : QPageLayout::StandardMode);
    // In standard mode the painter's zero point is the corner of the printable area, 3 mm and 4 mm
    // into the sheet; in full-page mode it is the corner of the sheet itself. The image begins at
    // that point in both cases.
    const QPointF origin = fullPage ? QPointF() : QPointF(3, 4);
    QImage image(QSize(1000, 800), QImage::Format_RGB32);
    image.setDotsPerMeterX(10000);
    image.setDotsPerMeterY(10000);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderReport(t, {}, painter, layout);
    }
    // Turns a point on the sheet into a pixel: (15, 40) is pixel (150, 400) in full-page mode and,
    // with the 3 and 4 mm margins taken off, (120, 360) in standard mode. A grey value below 128
    // counts as ink.
    auto dark = [&](double mmX, double mmY) {
        const QPointF p = (QPointF(mmX, mmY) - origin) * 10;
        return qGray(image.pixel(p.toPoint())) < 128;
    };
    // Left edge at 5 + 10 mm, top edge at 6 + 20 mm, right edge at 45 mm, bottom at 66 mm.
    QVERIFY(dark(15, 40));
    QVERIFY(dark(30, 26));
    QVERIFY(dark(45, 40));
    QVERIFY(dark(30, 66));
    // The middle shows that the rectangle is not filled. The points at 14 and 46 lie 1 mm outside
    // the edges, clear of a pen 5 pixels wide, so they catch a rectangle that is shifted or too
    // large.
    QVERIFY(!dark(30, 40));
    QVERIFY(!dark(14, 40));
    QVERIFY(!dark(46, 40));
}

void TestTemplateLoading::notARegularSmallFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("a link to /dev/zero")
        << QStringLiteral("zero") << QStringLiteral("不是普通文件");
    QTest::newRow("a named pipe") << QStringLiteral("fifo") << QStringLiteral("不是普通文件");
    QTest::newRow("over 1 MB") << QStringLiteral("large") << QStringLiteral("太大");
}

// The template is read at start: a device would fill the memory, a named pipe hold the start.
void TestTemplateLoading::notARegularSmallFile() {
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bangdanprint.bin"));
    if (kind == QLatin1String("zero")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1024 * 1024 + 1, 'A'));
    }
    try {
        loadTemplateFile(path);
        QFAIL("the template was read");
    } catch (const Error &error) {
        QVERIFY2(error.text().contains(said), qPrintable(error.text()));
        QVERIFY2(error.text().contains(QStringLiteral("磅单模板文件")), qPrintable(error.text()));
    }
}

QTEST_GUILESS_MAIN(TestTemplateLoading)
#include "tst_templateloading.moc"
