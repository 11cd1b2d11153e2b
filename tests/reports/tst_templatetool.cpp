#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include "reports/base64.h"
#include "reports/reportstream.h"
#include "reports/templateloader.h"
#include "reports/templatesource.h"
#include "toolrun.h"

namespace {

using Run = ToolRun;

Run tool(const QStringList &args) {
    return runTool(QStringLiteral(BANGDAN_TEMPLATE_TOOL), args);
}

// A file that cannot be opened reads as empty, just like one with no content. Callers therefore
// check the exit code of the run that wrote a file before they compare it.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A template far longer than any real ticket: the shipped objects over and over, each copy
// moved down a little, every other copy with its texts in a font of its own, so the source
// also switches fonts.
ReportTemplate longTemplate() {
    constexpr std::size_t ObjectCount = 20000;
    QFile file(QStringLiteral(BANGDAN_TICKET_SOURCE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the shipped template");
    const ReportTemplate shipped = parseTemplateSource(QString::fromUtf8(file.readAll()));
    ReportTemplate report = shipped;
    report.objects.clear();
    // i counts objects across all copies: the remainder picks the shipped object and the quotient
    // is the copy. With 30 shipped objects, i = 65 is index 5 in copy 2. The last copy may be cut
    // short, as the loop stops at exactly 20000 objects.
    for (std::size_t i = 0; report.objects.size() < ObjectCount; ++i) {
        const std::size_t copy = i / shipped.objects.size();
        ReportObject o = shipped.objects[i % shipped.objects.size()];
        // The shift runs from 0 to 12.25 and starts over after 50 copies, which keeps positions
        // from growing out of range. Quarter steps are exact in a double and in two decimals, so
        // they lose nothing when written and read back.
        o.y += double(copy % 50) / 4;
        if (copy % 2 && o.kind == ReportObjectKind::Text)
            o.fontFamilies = {QStringLiteral("Droid Sans Fallback")};
        report.objects.push_back(o);
    }
    return report;
}

bool addsAnObject(const QString &line) {
    return line.startsWith(QLatin1String("text ")) || line.startsWith(QLatin1String("line ")) ||
           line.startsWith(QLatin1String("rect ")) || line.startsWith(QLatin1String("qr "));
}

}  // namespace

class TestTemplateTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void packUnpackRoundTrip();
    void previewDrawsTheSampleTicket();
    void refusesADamagedFile();
    void packsALongSource();
    void namesALateBadLine_data();
    void namesALateBadLine();
};

// Packing the unpacked source has to give the same bytes as the first pack. The two source texts
// are compared after parsing, so differences in their layout do not count.
void TestTemplateTool::packUnpackRoundTrip() {
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bangdanprint.bin"));
    const QString source = dir.filePath(QStringLiteral("unpacked.ticket"));
    const QString again = dir.filePath(QStringLiteral("again.bin"));
    QCOMPARE(tool({QStringLiteral("pack"), QStringLiteral(BANGDAN_TICKET_SOURCE), bin}).exitCode,
             0);
    QCOMPARE(tool({QStringLiteral("unpack"), bin, source}).exitCode, 0);
    QCOMPARE(tool({QStringLiteral("pack"), source, again}).exitCode, 0);
    QCOMPARE(contents(again), contents(bin));

    // The packed file is what the program loads, and it is the shipped source.
    const LoadedReport packed = loadTemplateFile(bin);
    QVERIFY(packed.warning.isEmpty());
    const ReportTemplate &loaded = packed.report;
    QCOMPARE(loaded, parseTemplateSource(
                         QString::fromUtf8(contents(QStringLiteral(BANGDAN_TICKET_SOURCE)))));
    QCOMPARE(loaded, parseTemplateSource(QString::fromUtf8(contents(source))));
}

void TestTemplateTool::previewDrawsTheSampleTicket() {
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bangdanprint.bin"));
    const QString pdf = dir.filePath(QStringLiteral("sample.pdf"));
    QCOMPARE(tool({QStringLiteral("pack"), QStringLiteral(BANGDAN_TICKET_SOURCE), bin}).exitCode,
             0);
    // No record is passed, so the values looked for below come from the tool's own sample ticket.
    const Run run = tool({QStringLiteral("preview"), bin, pdf});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QProcess text;
    // The last argument sends the text to standard output. waitForFinished() also returns false
    // when the program cannot be started, so the test fails where pdftotext is missing.
    text.start(QStringLiteral("pdftotext"),
               {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("豫Z6666666")) && out.contains(QStringLiteral("贰拾")),
             qPrintable(out));
}

void TestTemplateTool::refusesADamagedFile() {
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bad.bin"));
    {
        QFile file(bin);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // loadReport() answers these bytes with a warning, not an exception. The tool has to treat
        // that as a failure all the same and leave no output file.
        file.write(QByteArray("\x01garbage").toBase64());
    }
    const Run run =
        tool({QStringLiteral("unpack"), bin, dir.filePath(QStringLiteral("out.ticket"))});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("bad signature")), qPrintable(run.errors));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.ticket"))));
}

void TestTemplateTool::packsALongSource() {
    QTemporaryDir dir;
    const ReportTemplate report = longTemplate();
    // This text comes from writeTemplateSource(), so unlike the shipped source it must come back
    // byte for byte after unpacking.
    const QByteArray source = writeTemplateSource(report).toUtf8();
    const QString sourcePath = dir.filePath(QStringLiteral("long.ticket"));
    const QString bin = dir.filePath(QStringLiteral("long.bin"));
    const QString unpacked = dir.filePath(QStringLiteral("unpacked.ticket"));
    const QString again = dir.filePath(QStringLiteral("again.bin"));
    writeFile(sourcePath, source);

    const Run packed = tool({QStringLiteral("pack"), sourcePath, bin});
    QVERIFY2(packed.exitCode == 0, qPrintable(packed.errors));
    // The expected file is built from the template directly, without the source text, so an object
    // lost or changed in parsing shows up.
    QCOMPARE(contents(bin), encodeBase64Lines(writeReportStream(report)));
    QCOMPARE(tool({QStringLiteral("unpack"), bin, unpacked}).exitCode, 0);
    QCOMPARE(contents(unpacked), source);
    QCOMPARE(tool({QStringLiteral("pack"), unpacked, again}).exitCode, 0);
    QCOMPARE(contents(again), contents(bin));
}

// clang-format off
void TestTemplateTool::namesALateBadLine_data() {
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("error");
    // True where the message ends with an object number. A page belongs to no object, and an
    // unknown setting is reported for its line alone.
    QTest::addColumn<bool>("namesTheObject");
    QTest::newRow("font size") << QStringLiteral("text box=0,0,10,5 points=500 \"x\"")
                               << QStringLiteral("Template value out of range: font size") << true;
    QTest::newRow("position") << QStringLiteral("rect box=0,6000,10,5")
                              << QStringLiteral("Template value out of range: position") << true;
    QTest::newRow("page") << QStringLiteral("page paper=148x210 margins=10,10,10,2500")
                          << QStringLiteral("Template value out of range: margins") << false;
    QTest::newRow("unknown setting") << QStringLiteral("text box=0,0,10,5 colour=red \"x\"")
                                     << QStringLiteral("unknown setting \"colour\"") << false;
}
// clang-format on

// A bad line near the end of a long source is named by its own number, with the number its
// object would have had, and nothing is written.
void TestTemplateTool::namesALateBadLine() {
    QFETCH(QString, statement);
    QFETCH(QString, error);
    QFETCH(bool, namesTheObject);
    QTemporaryDir dir;
    // Without its page line, so that a page can be the late line.
    QStringList lines = writeTemplateSource(longTemplate()).split(QLatin1Char('\n'));
    // Left in, the page line would make the page row fail with the message about a second page
    // instead of the one about margins.
    lines.removeFirst();
    const qsizetype at = lines.size() - 10;
    lines.insert(at, statement);
    // Counts up to, but not including, the inserted line. If 19990 objects come before it, its own
    // would be number 19991.
    const qsizetype objectsBefore =
        std::count_if(lines.cbegin(), lines.cbegin() + at, addsAnObject);
    const QString sourcePath = dir.filePath(QStringLiteral("bad.ticket"));
    const QString bin = dir.filePath(QStringLiteral("bad.bin"));
    writeFile(sourcePath, lines.join(QLatin1Char('\n')).toUtf8());

    const Run run = tool({QStringLiteral("pack"), sourcePath, bin});
    QCOMPARE(run.exitCode, 1);
    QString expected = QStringLiteral("bangdan-template: line %1: ").arg(at + 1) + error;
    if (namesTheObject)
        expected += QStringLiteral(" of object %1").arg(objectsBefore + 1);
    QCOMPARE(run.errors.trimmed(), expected);
    QVERIFY(!QFile::exists(bin));
}

QTEST_GUILESS_MAIN(TestTemplateTool)
#include "tst_templatetool.moc"
