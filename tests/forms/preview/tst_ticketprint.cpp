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

#include "common/softwareid.h"
#include "forms/preview/ticketpaper.h"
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

// A template's source, through the same stream the program loads a template from.
ReportTemplate templateFromSource(const char *path) {
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the template %s", path);
    return loadReport(writeReportStream(parseTemplateSource(QString::fromUtf8(file.readAll()))))
        .report;
}

ReportTemplate shippedTemplate() {
    return templateFromSource(BANGDAN_TICKET_SOURCE);
}

// "older" is a site's own template from before the ticket printed its proof: no field for a
// weight's origin, no QR code, no version, head or reprint label; anything else is the shipped.
ReportTemplate templateNamed(const QString &name) {
    return name == QLatin1String("older") ? templateFromSource(BANGDAN_OLDER_TICKET_SOURCE)
                                          : shippedTemplate();
}

// A proof as the record gives one; the station's name is Chinese, as at most sites.
TicketProof handMadeProof(int printNumber) {
    TicketProof proof;
    proof.ticket = QStringLiteral("20251213080509123");
    proof.printNumber = printNumber;
    proof.stateHash =
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    proof.headSequence = 1042;
    proof.headHash =
        QStringLiteral("2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae");
    proof.code = QStringLiteral(
                     "[\"BD1\",\"20251213080509123\",\"49.28\",\"15.66\",\"33.62\","
                     "\"2025-12-13 08:05:09\",\"2025-12-13 07:40:00\",\"东区一号磅\",\"") +
                 proof.stateHash + QStringLiteral("\"]");
    proof.shortCode = QStringLiteral("9F86-D081");
    return proof;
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
    void weightMarks_data();
    void weightMarks();
    void proofOnPaper_data();
    void proofOnPaper();
    void paperLayoutKeepsClear();
    void printedOncePerPrint_data();
    void printedOncePerPrint();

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

// clang-format off
void TestTicketPrint::weightMarks_data() {
    QTest::addColumn<QString>("layout");  // "shipped" or "older"
    QTest::addColumn<int>("gross");       // WeightOrigin
    QTest::addColumn<int>("tare");
    QTest::addColumn<QStringList>("shown");  // texts on the page
    QTest::addColumn<int>("typedMarks");     // times "手工" is on it
    QTest::addColumn<int>("storedMarks");    // times "预置皮重" is on it
    const int none = int(WeightOrigin::None), scale = int(WeightOrigin::Scale),
              typed = int(WeightOrigin::Typed), stored = int(WeightOrigin::StoredTare);
    QTest::newRow("shipped: typed gross, scale tare")
        << "shipped" << typed << scale << QStringList{"49.280", "15.660"} << 1 << 0;
    QTest::newRow("shipped: scale gross, stored tare")
        << "shipped" << scale << stored << QStringList{"49.280", "15.660"} << 0 << 1;
    QTest::newRow("shipped: before the record")
        << "shipped" << none << none << QStringList{"49.280", "15.660"} << 0 << 0;
    QTest::newRow("older: typed gross, stored tare")
        << "older" << typed << stored << QStringList{"49.280 手工", "15.660 预置皮重"} << 1 << 1;
    QTest::newRow("older: scale gross, typed tare")
        << "older" << scale << typed << QStringList{"49.280", "15.660 手工"} << 1 << 0;
    QTest::newRow("older: before the record")
        << "older" << none << none << QStringList{"49.280", "15.660"} << 0 << 0;
}
// clang-format on

// Each weight says where it came from, in the template's own place for it or after it.
void TestTicketPrint::weightMarks() {
    QFETCH(QString, layout);
    QFETCH(int, gross);
    QFETCH(int, tare);
    QFETCH(QStringList, shown);
    QFETCH(int, typedMarks);
    QFETCH(int, storedMarks);
    const TicketOrigins origins{WeightOrigin(gross), WeightOrigin(tare)};
    const TicketPaper paper =
        ticketPaper(templateNamed(layout), recordOf(ticket(QStringLiteral("冀A12345"))), origins,
                    handMadeProof(1));
    const QString path = dir_.filePath(QStringLiteral("marks.pdf"));
    writeReportPdf(paper.report, paper.record, path);
    const QString text = pdfText(path);
    for (const QString &expected : shown)
        QVERIFY2(text.contains(expected), qPrintable(expected + u'\n' + text));
    QCOMPARE(text.count(QStringLiteral("手工")), typedMarks);
    QCOMPARE(text.count(QStringLiteral("预置皮重")), storedMarks);
    QVERIFY2(!text.contains(QLatin1Char('[')), qPrintable(text));
}

// clang-format off
void TestTicketPrint::proofOnPaper_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("printNumber");
    QTest::addColumn<bool>("recorded");  // false: a proof without a record, as before one exists
    QTest::newRow("shipped, first print") << "shipped" << 1 << true;
    QTest::newRow("shipped, reprint") << "shipped" << 2 << true;
    QTest::newRow("shipped, third print") << "shipped" << 3 << true;
    QTest::newRow("shipped, no record") << "shipped" << 1 << false;
    QTest::newRow("older, reprint") << "older" << 2 << true;
    QTest::newRow("older, no record") << "older" << 2 << false;
}
// clang-format on

// The version, the head, a reprint's label and the QR code with its 防伪码, read back from
// the page as anyone who holds it would: the text by pdftotext, the code by a QR reader.
void TestTicketPrint::proofOnPaper() {
    QFETCH(QString, layout);
    QFETCH(int, printNumber);
    QFETCH(bool, recorded);
    TicketProof proof = handMadeProof(printNumber);
    if (!recorded) {
        proof.stateHash.clear();
        proof.headHash.clear();
        proof.code.clear();
        proof.shortCode.clear();
    }
    const TicketPaper paper =
        ticketPaper(templateNamed(layout), recordOf(ticket(QStringLiteral("冀A12345"))), {}, proof);
    const QString path = dir_.filePath(
        QStringLiteral("proof-%1.pdf").arg(QTest::currentDataTag()).replace(u' ', u'-'));
    writeReportPdf(paper.report, paper.record, path);
    const QString text = pdfText(path);

    QVERIFY2(
        text.contains(softwareid::version() + QStringLiteral(" (") + softwareid::build() + u')'),
        qPrintable(text));
    const QString reprint = QStringLiteral("补打 第 %1 次").arg(printNumber - 1);
    QCOMPARE(text.contains(reprint), printNumber > 1);
    QCOMPARE(text.contains(QStringLiteral("补打")), printNumber > 1);
    QCOMPARE(text.contains(QStringLiteral("9F86-D081")), recorded);
    const QString head = QStringLiteral("1042:") + handMadeProof(1).headHash;
    QVERIFY2(text.contains(head) == recorded, qPrintable(text));
    QCOMPARE(pdfQrCodes(path), recorded ? QStringList{proof.code} : QStringList());
    // The ticket's own values are all still there.
    for (const QString &expected : {QStringLiteral("冀A12345"), QStringLiteral("华北建材有限公司"),
                                    QStringLiteral("33.620"), QStringLiteral("过磅员")})
        QVERIFY2(text.contains(expected), qPrintable(expected + u'\n' + text));
}

// What the ticket adds stays inside the sheet and clear of every other object's box.
void TestTicketPrint::paperLayoutKeepsClear() {
    for (const QString &layout : {QStringLiteral("shipped"), QStringLiteral("older")}) {
        const ReportTemplate original = templateNamed(layout);
        const ReportTemplate report =
            ticketPaper(original, recordOf(ticket(QStringLiteral("冀A12345"))), {},
                        handMadeProof(2))
                .report;
        const auto boxOf = [](const ReportObject &o) {
            return QRectF(o.x, o.y, o.width, o.height).normalized();
        };
        const QRectF sheet(QPointF(-report.page.margins.left(), -report.page.margins.top()),
                           QSizeF(report.page.paperHeight, report.page.paperWidth));
        const auto qr =
            std::find_if(report.objects.begin(), report.objects.end(),
                         [](const ReportObject &o) { return o.kind == ReportObjectKind::QrCode; });
        QVERIFY2(qr != report.objects.end(), qPrintable(layout));
        QVERIFY(sheet.contains(boxOf(*qr)));
        // The code's box, quiet zone and all, is its own.
        for (const ReportObject &o : report.objects)
            if (&o != &*qr && o.kind != ReportObjectKind::Rect)
                QVERIFY2(!boxOf(*qr).intersects(boxOf(o).adjusted(0, 0, 0.01, 0.01)) ||
                             boxOf(o).isEmpty(),
                         qPrintable(layout + u' ' + o.text));
        // The texts added to an older template lie below everything it had.
        if (layout == QLatin1String("older")) {
            double lowest = 0;
            for (const ReportObject &o : original.objects)
                lowest = std::max({lowest, o.y, o.y + o.height});
            for (std::size_t i = original.objects.size(); i < report.objects.size(); ++i) {
                QVERIFY(report.objects[i].y > lowest);
                QVERIFY(sheet.contains(boxOf(report.objects[i])));
            }
        }
    }
}

// clang-format off
void TestTicketPrint::printedOncePerPrint_data() {
    QTest::addColumn<QString>("how");  // "dialog", "default" or "pdf"
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("accept");  // the dialog, or the file chooser
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QList<bool>>("signalled");  // pdf of each printed()
    QTest::newRow("printed") << "dialog" << true << true << true << QList<bool>{false};
    QTest::newRow("dialog cancelled") << "dialog" << true << false << true << QList<bool>{};
    QTest::newRow("no printer") << "dialog" << false << true << true << QList<bool>{};
    QTest::newRow("print failed") << "dialog" << true << true << false << QList<bool>{};
    QTest::newRow("default printer") << "default" << true << true << true << QList<bool>{false};
    QTest::newRow("default printer failed") << "default" << true << true << false << QList<bool>{};
    QTest::newRow("no default printer") << "default" << false << true << true << QList<bool>{};
    QTest::newRow("pdf") << "pdf" << true << true << true << QList<bool>{true};
    QTest::newRow("pdf cancelled") << "pdf" << true << false << true << QList<bool>{};
    QTest::newRow("pdf not written") << "pdf" << true << true << false << QList<bool>{};
}
// clang-format on

// A print that went through says so once, with the proof it carried; one that did not, never.
void TestTicketPrint::printedOncePerPrint() {
    QFETCH(QString, how);
    QFETCH(bool, available);
    QFETCH(bool, accept);
    QFETCH(bool, writable);
    QFETCH(QList<bool>, signalled);
    QTemporaryDir folder;
    const QString path =
        folder.filePath(writable ? QStringLiteral("t.pdf") : QStringLiteral("missing/t.pdf"));
    dialogs_.clear();
    TicketPreview preview(dialogs_);
    PdfPrintSeam seam(path);
    seam.available = available;
    seam.accept = accept;
    preview.setPrintSeam(&seam);
    ScriptedFileChooser files;
    files.answers << (accept ? path : QString());
    preview.setFileChooser(&files);
    const TicketProof proof = handMadeProof(2);
    preview.showReport(shippedTemplate(), recordOf(ticket(QStringLiteral("冀A12345"))), proof);
    QSignalSpy printed(&preview, &TicketPreview::printed);
    QSignalSpy finished(&preview, &TicketPreview::finished);
    if (how == QLatin1String("dialog"))
        preview.printShown(seam);
    else if (how == QLatin1String("default"))
        preview.printShownToDefault();
    else
        child<QPushButton>(preview, "ExportPdfButton")->click();
    QList<bool> got;
    for (const QList<QVariant> &args : printed)
        got << args.at(0).toBool();
    QCOMPARE(got, signalled);
    QCOMPARE(QFile::exists(path), !signalled.isEmpty());
    QCOMPARE(preview.shownProof().code, proof.code);
    QCOMPARE(preview.shownProof().printNumber, 2);
    if (how == QLatin1String("pdf"))
        QCOMPARE(finished.size(), signalled.size());
}

QTEST_MAIN(TestTicketPrint)
#include "tst_ticketprint.moc"
