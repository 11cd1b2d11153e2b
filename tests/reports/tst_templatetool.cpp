#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "reports/templateloader.h"
#include "reports/templatesource.h"
#include "toolrun.h"

namespace {

using Run = ToolRun;

Run tool(const QStringList &args) {
    return runTool(QStringLiteral(BANGDAN_TEMPLATE_TOOL), args);
}

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestTemplateTool : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void packUnpackRoundTrip();
    void previewDrawsTheSampleTicket();
    void refusesADamagedFile();
};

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
    const Run run = tool({QStringLiteral("preview"), bin, pdf});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QProcess text;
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
        file.write(QByteArray("\x01garbage").toBase64());
    }
    const Run run =
        tool({QStringLiteral("unpack"), bin, dir.filePath(QStringLiteral("out.ticket"))});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.contains(QStringLiteral("bad signature")), qPrintable(run.errors));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("out.ticket"))));
}

QTEST_GUILESS_MAIN(TestTemplateTool)
#include "tst_templatetool.moc"
