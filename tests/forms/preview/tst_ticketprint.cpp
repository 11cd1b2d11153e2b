#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "forms/preview/ticketpreview.h"
#include "printcapture.h"
#include "reports/browser.h"
#include "reports/render.h"
#include "reports/reportstream.h"
#include "reports/templateloader.h"
#include "reports/templatesource.h"
#include "scripteddialogs.h"
#include "scriptedfiles.h"
#include "widgets.h"

namespace {

// The shipped template, through the same stream the program loads it from.
ReportTemplate shippedTemplate() {
    QFile file(QStringLiteral(BANGDAN_TICKET_SOURCE));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the shipped template");
    return loadReport(writeReportStream(parseTemplateSource(QString::fromUtf8(file.readAll()))))
        .report;
}

// A ticket as the grid shows it.
QList<QPair<QString, QString>> ticket(const QString &plate) {
    return {
        {QStringLiteral("票号"), QStringLiteral("20251213080509123")},
        {QStringLiteral("客户"), QStringLiteral("华北建材有限公司")},
        {QStringLiteral("车号"), plate},
        {QStringLiteral("品名"), QStringLiteral("碎石")},
        {QStringLiteral("规格"), QStringLiteral("1-2")},
        {QStringLiteral("毛重"), QStringLiteral("49.280")},
        {QStringLiteral("毛重日期"), QStringLiteral("2025-12-13 08:05:09")},
        {QStringLiteral("皮重"), QStringLiteral("15.660")},
        {QStringLiteral("皮重日期"), QStringLiteral("2025-12-13 07:40:00")},
        {QStringLiteral("净重"), QStringLiteral("33.620")},
        {QStringLiteral("大写"), QStringLiteral("叁拾叁点陆贰")},
        {QStringLiteral("过磅员"), QStringLiteral("李四")},
        {QStringLiteral("监磅员"), QStringLiteral("王五")},
        {QStringLiteral("备注"), QStringLiteral("现金结算")},
    };
}

}  // namespace

class TestTicketPrint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void ticketToPdf();
    void printedTextReadsBackWhole_data();
    void printedTextReadsBackWhole();
    void previewBand();
    void printBeforeReportDoesNothing();
    void printShowsLatestPreparedTicket();
    void noPrinterOrCancelledDialog_data();
    void noPrinterOrCancelledDialog();
    void noPrinterIsSaid();
    void exportPdf_data();
    void exportPdf();
    void contactLine_data();
    void contactLine();
    void productPage_data();
    void productPage();

private:
    QTemporaryDir dir_;
    ScriptedDialogs dialogs_;
};

void TestTicketPrint::initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Droid Sans Fallback")),
             "fonts-droid-fallback is not installed");
}

void TestTicketPrint::ticketToPdf() {
    const ReportTemplate report = shippedTemplate();
    QCOMPARE(report.objects.front().fontFamilies.value(0), QStringLiteral("Droid Sans Fallback"));
    const QString path = dir_.filePath(QStringLiteral("ticket.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    preparePrinter(report, printer);
    // Half an A4 sheet, landscape, drawn from the sheet's corner.
    QCOMPARE(printer.pageLayout().fullRectPoints().size(), QSize(595, 420));
    QCOMPARE(printer.pageLayout().mode(), QPageLayout::FullPageMode);
    QVERIFY(printReport(report, recordOf(ticket(QStringLiteral("冀A12345"))), printer));

    const QString text = pdfText(path);
    for (const QString &expected : {QStringLiteral("20251213080509123"), QStringLiteral("冀A12345"),
                                    QStringLiteral("华北建材有限公司"), QStringLiteral("33.620"),
                                    QStringLiteral("叁拾叁点陆贰"), QStringLiteral("毛重"),
                                    QStringLiteral("2025-12-13 08:05:09")})
        QVERIFY2(text.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in:\n") + text));
    // No placeholder is left in print.
    QVERIFY2(!text.contains(QLatin1Char('[')), qPrintable(text));
}

// clang-format off
void TestTicketPrint::printedTextReadsBackWhole_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("oneFont");  // the template's fonts have all its characters
    QTest::newRow("plate") << "冀A12345" << false;
    QTest::newRow("capitals") << "叁拾叁点陆贰" << true;
    QTest::newRow("label") << "毛重" << true;
    QTest::newRow("label and number") << "票号：20251213080509123" << false;
}
// clang-format on

void TestTicketPrint::printedTextReadsBackWhole() {
    QFETCH(QString, text);
    QFETCH(bool, oneFont);
    // One text object of the shipped template, in its font list, holding the text.
    ReportTemplate report = shippedTemplate();
    const auto plate = std::find_if(report.objects.begin(), report.objects.end(),
                                    [](const ReportObject &o) { return o.text == "[车号]"; });
    QVERIFY(plate != report.objects.end());
    report.objects = {*plate};
    const QString path = dir_.filePath(QStringLiteral("one.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    preparePrinter(report, printer);
    QVERIFY(printReport(report, recordOf({{QStringLiteral("车号"), text}}), printer));
    const QStringList fonts = pdfFonts(path);
    if (oneFont)
        QCOMPARE(fonts, QStringList{QStringLiteral("DroidSansFallback")});
    // Whatever other CJK fonts are installed, the text reads back whole.
    QVERIFY2(pdfText(path).contains(text), qPrintable(fonts.join(u',') + u'\n' + pdfText(path)));
}

void TestTicketPrint::previewBand() {
    TicketPreview preview(dialogs_);
    QCOMPARE(child<QPushButton>(preview, "Button9")->text(), QStringLiteral("打印磅单"));
    QCOMPARE(child<QPushButton>(preview, "Button9")->geometry(), QRect(24, 6, 75, 25));
    QCOMPARE(child<QLabel>(preview, "Label1")->pos(), QPoint(856, 11));
    QCOMPARE(child<QLabel>(preview, "Label1")->parentWidget(), child<QWidget>(preview, "Panel2"));
    QCOMPARE(child<QPushButton>(preview, "Button9")->parentWidget(),
             child<QWidget>(preview, "Panel2"));
    QCOMPARE(child<QPushButton>(preview, "ExportPdfButton")->text(), QStringLiteral("导出PDF"));
    QCOMPARE(child<QPushButton>(preview, "ExportPdfButton")->parentWidget(),
             child<QWidget>(preview, "Panel2"));
    QVERIFY(!child<QPushButton>(preview, "ExportPdfButton")->isEnabled());  // nothing prepared
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    // The band sits below the preview, across the whole width.
    QCOMPARE(child<QWidget>(preview, "Panel2")->geometry().bottom(), preview.rect().bottom());
    QCOMPARE(child<QPrintPreviewWidget>(preview, "frPreview1")->geometry().bottom() + 1,
             child<QWidget>(preview, "Panel2")->geometry().top());
    QCOMPARE(child<QPrintPreviewWidget>(preview, "frPreview1")->pageCount(), 0);
}

void TestTicketPrint::printBeforeReportDoesNothing() {
    TicketPreview preview(dialogs_);
    PdfPrintSeam seam(dir_.filePath(QStringLiteral("never.pdf")));
    preview.setPrintSeam(&seam);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QTest::mouseClick(child<QPushButton>(preview, "Button9"), Qt::LeftButton);
    QVERIFY(!preview.hasReport());
    QCOMPARE(seam.availableCalls, 0);
    QCOMPARE(seam.dialogCalls, 0);
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("never.pdf"))));
}

// Two print commands in a row: the preview and the printer show the second ticket, with the
// values it had when it was prepared.
void TestTicketPrint::printShowsLatestPreparedTicket() {
    const ReportTemplate report = shippedTemplate();
    TicketPreview preview(dialogs_);
    const QString path = dir_.filePath(QStringLiteral("printed.pdf"));
    PdfPrintSeam seam(path);
    preview.setPrintSeam(&seam);

    QList<QPair<QString, QString>> first = ticket(QStringLiteral("冀A11111"));
    preview.showReport(report, recordOf(first));  // before the preview was ever shown
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    QCOMPARE(child<QPrintPreviewWidget>(preview, "frPreview1")->pageCount(), 1);

    QString plate = QStringLiteral("冀B22222");
    preview.showReport(report, [&plate](const QString &field) {
        return field == QStringLiteral("车号") ? plate : QString();
    });
    plate = QStringLiteral("冀C33333");  // the grid moves on; the prepared ticket stays
    QCOMPARE(child<QPrintPreviewWidget>(preview, "frPreview1")->pageCount(), 1);

    QTest::mouseClick(child<QPushButton>(preview, "Button9"), Qt::LeftButton);
    QCOMPARE(seam.dialogCalls, 1);
    const QString text = pdfText(path);
    QVERIFY2(text.contains(QStringLiteral("冀B22222")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("冀A11111")));
    QVERIFY(!text.contains(QStringLiteral("冀C33333")));
}

// clang-format off
void TestTicketPrint::noPrinterOrCancelledDialog_data() {
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("dialogCalls");
    QTest::newRow("no printer") << false << true << 0;
    QTest::newRow("dialog cancelled") << true << false << 1;
}
// clang-format on

void TestTicketPrint::noPrinterOrCancelledDialog() {
    QFETCH(bool, available);
    QFETCH(bool, accept);
    QFETCH(int, dialogCalls);
    const QString path = dir_.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    TicketPreview preview(dialogs_);
    PdfPrintSeam seam(path);
    seam.available = available;
    seam.accept = accept;
    preview.showReport(shippedTemplate(), recordOf(ticket(QStringLiteral("冀A12345"))));
    preview.printShown(seam);
    QCOMPARE(seam.dialogCalls, dialogCalls);
    QVERIFY(!QFile::exists(path));
}

// The system's own answer: this test machine has no printer installed.
void TestTicketPrint::noPrinterIsSaid() {
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("a printer is installed on this machine");
    dialogs_.clear();
    TicketPreview preview(dialogs_);
    preview.showReport(shippedTemplate(), recordOf(ticket(QStringLiteral("冀A12345"))));
    child<QPushButton>(preview, "Button9")->click();
    QCOMPARE(dialogs_.count(QStringLiteral("message")), 1);
    QVERIFY(dialogs_.shown[0].text.startsWith(QStringLiteral("没有安装打印机")));
}

// clang-format off
void TestTicketPrint::exportPdf_data() {
    QTest::addColumn<QString>("chosen");   // relative to a fresh folder; empty: cancelled
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("shown");    // the message kind shown, empty for none
    QTest::newRow("ticket number") << "20251213080509123.pdf" << true << "plain";
    QTest::newRow("over an older file") << "old.pdf" << true << "plain";
    QTest::newRow("cancelled") << "" << false << "";
    QTest::newRow("folder missing") << "missing/t.pdf" << false << "message";
}
// clang-format on

void TestTicketPrint::exportPdf() {
    QFETCH(QString, chosen);
    QFETCH(bool, written);
    QFETCH(QString, shown);
    QTemporaryDir folder;
    const QString path = chosen.isEmpty() ? QString() : folder.filePath(chosen);
    if (chosen == QLatin1String("old.pdf")) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not a ticket");
    }
    dialogs_.clear();
    ScriptedFileChooser files;
    files.answers << path;
    TicketPreview preview(dialogs_);
    preview.setFileChooser(&files);
    preview.showReport(shippedTemplate(), recordOf(ticket(QStringLiteral("冀A12345"))));
    child<QPushButton>(preview, "ExportPdfButton")->click();

    QCOMPARE(files.suggested, QStringList{QStringLiteral("20251213080509123.pdf")});
    QCOMPARE(int(dialogs_.shown.size()), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty())
        QCOMPARE(dialogs_.shown[0].kind, shown);
    // Nothing but the ticket's file: no temporary one is left behind.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, written ? QStringList{chosen} : QStringList{});
    if (!written)
        return;
    const QString text = pdfText(path);
    for (const QString &expected : {QStringLiteral("20251213080509123"),
                                    QStringLiteral("华北建材有限公司"), QStringLiteral("冀A12345")})
        QVERIFY2(text.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in:\n") + text));
}

void TestTicketPrint::contactLine_data() {
    QTest::addColumn<QStringList>("lines");  // set in turn
    QTest::addColumn<bool>("shown");
    const QString phone = QStringLiteral("技术支持：400-000-0000");
    QTest::newRow("never set") << QStringList() << false;
    QTest::newRow("set") << QStringList{phone} << true;
    QTest::newRow("set, then cleared") << QStringList{phone, QString()} << false;
    QTest::newRow("cleared, then set") << QStringList{QString(), phone} << true;
    // The site's text as it is written: no markup, no link.
    QTest::newRow("markup") << QStringList{QStringLiteral("<a href=\"file:///\">电话</a>")} << true;
}

// The site's support line at the right of the band, only while it is set; never in the way of
// the keyboard.
void TestTicketPrint::contactLine() {
    QFETCH(QStringList, lines);
    QFETCH(bool, shown);
    TicketPreview preview(dialogs_);
    preview.show();
    QVERIFY(QTest::qWaitForWindowExposed(&preview));
    for (const QString &line : lines)
        preview.setContactLine(line);
    auto *label = child<QLabel>(preview, "Label1");
    const QString last = lines.isEmpty() ? QString() : lines.back();
    QCOMPARE(label->isVisible(), shown);
    QCOMPARE(label->text(), last);
    QCOMPARE(preview.contactLine(), last);
    QCOMPARE(label->pos(), QPoint(856, 11));
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    QCOMPARE(label->textInteractionFlags(), Qt::NoTextInteraction);
    if (shown)
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(last));
    // Tab goes round the preview and the print button and never stops on the line.
    preview.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&preview));
    child<QPushButton>(preview, "Button9")->setFocus();
    QCOMPARE(QApplication::focusWidget(), child<QPushButton>(preview, "Button9"));
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != label);
    }
}

void TestTicketPrint::productPage_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened");  // empty: no browser at all
    QTest::newRow("none set") << QString() << QString();
    QTest::newRow("site's page") << QStringLiteral("https://www.磅站.cn/产品")
                                 << QStringLiteral("https://www.磅站.cn/产品");
    QTest::newRow("http") << QStringLiteral("http://192.168.1.20:8080/")
                          << QStringLiteral("http://192.168.1.20:8080/");
    // Stored by another program, past the settings' own check: still no browser.
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << QString();
    QTest::newRow("bare word") << QStringLiteral("bangdan") << QString();
    QTest::newRow("command") << QStringLiteral("xdg-open https://a.cn") << QString();
    QTest::newRow("space inside") << QStringLiteral("https://a.cn/ --help") << QString();
}

void TestTicketPrint::productPage() {
    QFETCH(QString, address);
    QFETCH(QString, opened);
    RecordingBrowser browser;
    openProductPage(browser, address);
    QCOMPARE(browser.opened,
             opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened, QUrl::StrictMode)});
}

QTEST_MAIN(TestTicketPrint)
#include "tst_ticketprint.moc"
