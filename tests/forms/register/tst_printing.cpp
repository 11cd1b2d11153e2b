#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "common/softwareid.h"
#include "core/clock.h"
#include "core/record/verifier.h"
#include "core/sitesettings.h"
#include "forms/common/dbgrid.h"
#include "forms/preview/ticketpreview.h"
#include "forms/register/registerwindow.h"
#include "printcapture.h"
#include "reports/base64.h"
#include "reports/reportstream.h"
#include "reports/templatesource.h"
#include "scripteddialogs.h"
#include "scriptedfiles.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(8, 5, 9, 42));
// The site's product page, which each print command opens.
const QString productPage = QStringLiteral("https://www.example.cn/bangdan");
}  // namespace

// The template loaded when the window opens, and the two print commands.
class TestPrinting : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void templateLoading_data();
    void templateLoading();
    void printOnAnEmptyListDoesNothing();
    void printShowsTheSelectedTicket();
    void printWithoutAProductPageOpensNoBrowser();
    void previewPrintBeforeAnyPrintDoesNothing();
    void printSavesFirst_data();
    void printSavesFirst();
    void printedTicketProvesItself_data();
    void printedTicketProvesItself();
    void printedCodeChecksOut();

private:
    // The window keeps pointers to browser and seam, which belong to the test object. Each test
    // holds the window in a local variable, so it is gone before init() replaces them.
    std::unique_ptr<RegisterWindow> openForm() {
        auto form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->setBrowser(&browser);
        child<TicketPreview>(form, "TicketPreview1")->setPrintSeam(seam.get());
        return form;
    }
    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
    RecordingBrowser browser;
    std::unique_ptr<PdfPrintSeam> seam;
};

void TestPrinting::init() {
    db.reset();
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
    browser.opened.clear();
    sitesettings::store(db->transaction(), {productPage, QString()});
    seam = std::make_unique<PdfPrintSeam>(QDir(db->dir()).filePath(QStringLiteral("printed.pdf")));
}

// clang-format off
void TestPrinting::templateLoading_data() {
    QTest::addColumn<QByteArray>("file");      // "missing" for no file at all
    QTest::addColumn<QString>("shown");        // the one message shown, empty for none
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("listOpen");

    QTest::newRow("shipped") << QByteArray("shipped") << QString() << QString() << true;
    // Without a readable template the opening stops with an error, and the ticket list stays
    // closed.
    QTest::newRow("missing") << QByteArray("missing")
                             << "Unable to open file \"bangdanprint.bin\": No such file or directory"
                             << "error" << false;
    QTest::newRow("empty") << QByteArray() << "Invalid binary report\nUnable to read report version"
                           << "error" << false;
    // Nothing in this text can be decoded as Base64, so it ends like the empty file, with no
    // version to read.
    QTest::newRow("no Base64") << QByteArray("!!!\r\n") << "Invalid binary report\nUnable to read report version"
                               << "error" << false;
    // Here the version can be read but is not a known one, which is a different message from
    // having none.
    QTest::newRow("version 32") << QByteArray("IA==") << "Invalid binary report\nInvalid report version 32"
                                << "error" << false;
    // The version passes and the damage shows up later. This is reported as an ordinary message,
    // not an error, and the list opens all the same. The empty text makes the test compare just
    // the start of the message.
    QTest::newRow("damaged body") << QByteArray("AUJEUlQ") << QString() << "message" << true;
}
// clang-format on

void TestPrinting::templateLoading() {
    QFETCH(QByteArray, file);
    QFETCH(QString, shown);
    QFETCH(QString, kind);
    QFETCH(bool, listOpen);
    // One ticket and one customer, so that an opened list and a filled pick list can be told from
    // ones that were never loaded.
    db->addTicket(QStringLiteral("20251213070000001"));
    db->outside(QStringLiteral("INSERT INTO xinxi (分类, 名称) VALUES ('客户', '甲')"));
    const QString path = QDir(db->dir()).filePath(QStringLiteral("bangdanprint.bin"));
    // For "shipped" the template already in the folder is left alone; the other rows remove it
    // and, except for "missing", write their own bytes in its place.
    if (file != "shipped") {
        QFile::remove(path);
        if (file != "missing") {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(file);
        }
    }
    auto form = openForm();
    QCOMPARE(int(dialogs.shown.size()), kind.isEmpty() ? 0 : 1);
    if (!kind.isEmpty()) {
        QCOMPARE(dialogs.shown[0].kind, kind);
        if (!shown.isEmpty())
            QCOMPARE(dialogs.shown[0].text, shown);
        else
            QVERIFY(dialogs.shown[0].text.startsWith(QStringLiteral("Invalid binary report\n")));
    }
    QCOMPARE(form->tickets().isActive(), listOpen);
    // The pick list is filled in the same opening run, so it stays empty when the template stopped
    // that run.
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->pickList(QStringLiteral("客户")).size(),
             listOpen ? 1 : 0);
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->currentIndex(), 0);
}

// With no ticket selected there is nothing to print: no browser page, no change of tab and no
// report.
void TestPrinting::printOnAnEmptyListDoesNothing() {
    auto form = openForm();
    child<QPushButton>(form, "Button8")->click();
    QVERIFY(browser.opened.isEmpty());
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->currentIndex(), 0);
    QVERIFY(!child<TicketPreview>(form, "TicketPreview1")->hasReport());
}

void TestPrinting::printShowsTheSelectedTicket() {
    db->addTicket(QStringLiteral("20251213070000001"),
                  {{QStringLiteral("车号"), QStringLiteral("豫A11111")},
                   {QStringLiteral("客户"), QStringLiteral("甲公司")},
                   {QStringLiteral("毛重"), 30},
                   {QStringLiteral("皮重"), 50},
                   {QStringLiteral("净重"), 20}});
    db->addTicket(QStringLiteral("20251213070000002"),
                  {{QStringLiteral("车号"), QStringLiteral("豫B22222")},
                   {QStringLiteral("客户"), QStringLiteral("乙公司")},
                   {QStringLiteral("毛重"), 15.5},
                   {QStringLiteral("皮重"), 48.25},
                   {QStringLiteral("净重"), 32.75}});
    auto form = openForm();
    Query &list = form->tickets();
    const auto select = [&](const QString &number) {
        for (int row = 0; row < list.rowCount(); ++row)
            if (list.valueAt(row, 0).asText() == number)
                list.moveTo(row);
    };
    select(QStringLiteral("20251213070000001"));
    child<QPushButton>(form, "Button8")->click();
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(productPage)});
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->currentWidget(),
             child<QWidget>(form, "TabSheet2"));
    child<QTabWidget>(form, "PageControl1")->setCurrentIndex(0);
    select(QStringLiteral("20251213070000002"));
    child<QPushButton>(form, "Button8")->click();
    QCOMPARE(browser.opened.size(), 2);
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->currentWidget(),
             child<QWidget>(form, "TabSheet2"));

    child<QPushButton>(child<TicketPreview>(form, "TicketPreview1"), "Button9")->click();
    QCOMPARE(seam->dialogCalls, 1);
    const QString text = pdfText(QDir(db->dir()).filePath(QStringLiteral("printed.pdf")));
    QVERIFY2(text.contains(QStringLiteral("20251213070000002")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("豫B22222")));
    QVERIFY(text.contains(QStringLiteral("乙公司")));
    QVERIFY(text.contains(QStringLiteral("32.75")));
    QVERIFY(text.contains(QStringLiteral("叁拾贰点柒伍")));
    QVERIFY(!text.contains(QStringLiteral("豫A11111")));
}

void TestPrinting::printWithoutAProductPageOpensNoBrowser() {
    // As a new register has it: no page set.
    sitesettings::store(db->transaction(), {});
    db->addTicket(QStringLiteral("20251213070000001"));
    auto form = openForm();
    child<QPushButton>(form, "Button8")->click();
    QVERIFY(browser.opened.isEmpty());
    QVERIFY(child<TicketPreview>(form, "TicketPreview1")->hasReport());
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->currentWidget(),
             child<QWidget>(form, "TabSheet2"));
}

void TestPrinting::previewPrintBeforeAnyPrintDoesNothing() {
    db->addTicket(QStringLiteral("20251213070000001"));
    auto form = openForm();
    child<QPushButton>(child<TicketPreview>(form, "TicketPreview1"), "Button9")->click();
    // Without a report the command ends before the print dialog, and so no file is written.
    QCOMPARE(seam->dialogCalls, 0);
    QVERIFY(!QFile::exists(QDir(db->dir()).filePath(QStringLiteral("printed.pdf"))));
}

// clang-format off
void TestPrinting::printSavesFirst_data() {
    QTest::addColumn<bool>("failing");   // a trigger refuses the save
    QTest::addColumn<QString>("stored"); // 毛重 in the database afterwards
    // The edit changes 28.75 to 32.46. The stored weight thus tells whether the save went through.
    QTest::newRow("saved, then printed") << false << "32.46";
    QTest::newRow("save refused, nothing printed") << true << "28.75";
}
// clang-format on

void TestPrinting::printSavesFirst() {
    QFETCH(bool, failing);
    QFETCH(QString, stored);
    // The ticket is stored before the trigger exists and before the window opens, so the refused
    // update can only be the one made by the print command.
    db->addTicket(
        QStringLiteral("20251213070000001"),
        {{QStringLiteral("车号"), QStringLiteral("豫A11111")}, {QStringLiteral("毛重"), 28.75}});
    if (failing)
        db->outside(
            QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON bangdan "
                           "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    auto form = openForm();
    QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
    // Leaves an unsaved edit in the one row of the list; nothing is saved by hand before the print
    // button is clicked.
    QVERIFY(model->setData(model->index(0, model->columnOfField(QStringLiteral("毛重"))),
                           QStringLiteral("32.46")));
    child<QPushButton>(form, "Button8")->click();

    QCOMPARE(db->outside(QStringLiteral("SELECT 毛重 FROM bangdan")).value(0).toString(), stored);
    // A refused save shows the database's text as a message, and printing stops there.
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             failing ? QStringList{QStringLiteral("disk says no")} : QStringList{});
    // Report, browser page and preview tab go together: either all three are there or, after a
    // refused save, none, so a ticket that was not stored is never shown as printed.
    QCOMPARE(child<TicketPreview>(form, "TicketPreview1")->hasReport(), !failing);
    QCOMPARE(browser.opened.size(), failing ? 0 : 1);
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->currentIndex(), failing ? 0 : 1);
    if (failing)
        return;
    child<QPushButton>(child<TicketPreview>(form, "TicketPreview1"), "Button9")->click();
    const QString text = pdfText(QDir(db->dir()).filePath(QStringLiteral("printed.pdf")));
    // The printed ticket carries the edited weight, not the one the list was loaded with.
    QVERIFY2(text.contains(QStringLiteral("32.46")), qPrintable(text));
}

// clang-format off
void TestPrinting::printedTicketProvesItself_data() {
    QTest::addColumn<QString>("layout");      // "shipped" or "older"
    QTest::addColumn<QString>("grossSource"); // as the weighing log names it; empty: none
    QTest::addColumn<QString>("tareSource");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("typedMarks");
    QTest::addColumn<int>("storedMarks");
    QTest::newRow("shipped: scale, stored tare") << "shipped" << "秤" << "预置"
        << QStringList{"49.28", "15.66"} << 0 << 1;
    QTest::newRow("shipped: typed, scale") << "shipped" << "手工" << "秤"
        << QStringList{"49.28", "15.66"} << 1 << 0;
    QTest::newRow("older: typed, stored tare") << "older" << "手工" << "预置"
        << QStringList{"49.28 手工", "15.66 预置皮重"} << 1 << 1;
    QTest::newRow("older: scale, scale") << "older" << "秤" << "秤"
        << QStringList{"49.28", "15.66"} << 0 << 0;
    QTest::newRow("older: before the log") << "older" << "" << ""
        << QStringList{"49.28", "15.66"} << 0 << 0;
}
// clang-format on

// The register's ticket on paper: each weight's origin from the weighing log, the software's
// version, and each print that went through handed on to the record once.
void TestPrinting::printedTicketProvesItself() {
    QFETCH(QString, layout);
    QFETCH(QString, grossSource);
    QFETCH(QString, tareSource);
    QFETCH(QStringList, shown);
    QFETCH(int, typedMarks);
    QFETCH(int, storedMarks);
    const QString number = QStringLiteral("20251213070000001");
    db->addTicket(number, {{QStringLiteral("车号"), QStringLiteral("豫A11111")},
                           {QStringLiteral("毛重"), 49.28},
                           {QStringLiteral("皮重"), 15.66},
                           {QStringLiteral("净重"), 33.62}});
    const QList<QPair<QString, QString>> weights = {{QStringLiteral("毛重"), grossSource},
                                                    {QStringLiteral("皮重"), tareSource}};
    for (const auto &[column, source] : weights)
        if (!source.isEmpty())
            db->outside(
                QStringLiteral("INSERT INTO guobang_log (票号, 列名, 新值, 来源, 操作员, 时间) "
                               "VALUES (?, ?, '1', ?, '张三', '2025-12-13 08:00:00')"),
                {number, column, source});
    if (layout == QLatin1String("older")) {
        QFile source(QStringLiteral(BANGDAN_OLDER_TICKET_SOURCE));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QFile bin(QDir(db->dir()).filePath(QStringLiteral("bangdanprint.bin")));
        QVERIFY(bin.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bin.write(encodeBase64Lines(
            writeReportStream(parseTemplateSource(QString::fromUtf8(source.readAll())))));
    }
    auto form = openForm();
    ScriptedFileChooser files;
    const QString exported = QDir(db->dir()).filePath(QStringLiteral("exported.pdf"));
    files.answers << QString() << exported;  // the first export is cancelled
    form->setFileChooser(&files);
    auto *preview = child<TicketPreview>(form, "TicketPreview1");
    QSignalSpy recorded(preview, &TicketPreview::printed);

    child<QPushButton>(form, "Button8")->click();
    child<QPushButton>(preview, "ExportPdfButton")->click();
    QCOMPARE(recorded.size(), 0);
    child<QPushButton>(preview, "ExportPdfButton")->click();
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.at(0).at(0).toBool(), true);
    const QString text = pdfText(exported);
    for (const QString &expected : shown)
        QVERIFY2(text.contains(expected), qPrintable(expected + u'\n' + text));
    QCOMPARE(text.count(QStringLiteral("手工")), typedMarks);
    QCOMPARE(text.count(QStringLiteral("预置皮重")), storedMarks);
    QVERIFY2(
        text.contains(softwareid::version() + QStringLiteral(" (") + softwareid::build() + u')'),
        qPrintable(text));

    // Printed again: a cancelled dialog is no print; the one that goes through is.
    child<QPushButton>(form, "Button8")->click();
    seam->accept = false;
    child<QPushButton>(preview, "Button9")->click();
    QCOMPARE(recorded.size(), 1);
    seam->accept = true;
    const int printNumber = preview->shownProof().printNumber;
    child<QPushButton>(preview, "Button9")->click();
    QCOMPARE(recorded.size(), 2);
    QCOMPARE(recorded.at(1).at(0).toBool(), false);
    // A record that counts the prints makes it a reprint; one that does not yet, the first.
    const QString again = pdfText(QDir(db->dir()).filePath(QStringLiteral("printed.pdf")));
    QCOMPARE(again.contains(QStringLiteral("补打 第 %1 次").arg(printNumber - 1)), printNumber > 1);
    QCOMPARE(again.contains(QStringLiteral("补打")), printNumber > 1);
    QCOMPARE(again.count(QStringLiteral("预置皮重")), storedMarks);
}

// A ticket weighed and printed by the program: the QR code read back from its PDF is the
// register's ticket exactly, until someone changes the ticket behind the program's back.
void TestPrinting::printedCodeChecksOut() {
    auto form = openForm();
    form->onAddClicked();
    Query &list = form->tickets();
    list.edit();
    list.setText(list.requireField(QStringLiteral("车号")), QStringLiteral("豫A12345"));
    list.setText(list.requireField(QStringLiteral("毛重")), QStringLiteral("40.5"));
    list.setText(list.requireField(QStringLiteral("皮重")), QStringLiteral("15.25"));
    list.post();
    QVERIFY(form->ticketRegister().save());
    const QString number = list.value(QStringLiteral("票号")).asText();
    ScriptedFileChooser files;
    const QString exported = QDir(db->dir()).filePath(QStringLiteral("exported.pdf"));
    files.answers << exported;
    form->setFileChooser(&files);
    auto *preview = child<TicketPreview>(form, "TicketPreview1");
    child<QPushButton>(form, "Button8")->click();
    child<QPushButton>(preview, "ExportPdfButton")->click();

    const QStringList codes = pdfQrCodes(exported);
    QCOMPARE(codes.size(), 1);
    const verifier::TicketCheck printed = verifier::verifyTicket(db->path(), codes[0]);
    QVERIFY2(printed.matches, qPrintable(printed.differences.join(u'\n')));
    QVERIFY(pdfText(exported).contains(preview->shownProof().shortCode));

    db->outside(QStringLiteral("UPDATE bangdan SET 毛重 = 41.5 WHERE 票号 = ?"), {number});
    const verifier::TicketCheck changed = verifier::verifyTicket(db->path(), codes[0]);
    QVERIFY(!changed.matches);
    QVERIFY2(changed.differences.join(u'\n').contains(QStringLiteral("毛重")),
             qPrintable(changed.differences.join(u'\n')));
}

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
