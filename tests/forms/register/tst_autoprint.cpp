#include <QFile>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include "core/clock.h"
#include "core/register/vehicles.h"
#include "forms/common/dbgrid.h"
#include "forms/preview/ticketpreview.h"
#include "forms/register/registerwindow.h"
#include "printcapture.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(9, 30, 0));
const QString stored = QStringLiteral("20251213070000001");
}  // namespace

// "完成称重后自动打印": the ticket that gets its second weight is saved and printed once, on the
// default printer, or waits in the preview without one.
class TestAutoPrint : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void secondWeight_data();
    void secondWeight();
    void storedTareCompletesAndPrints();

private:
    // Opens the window with the browser and the printing replaced by recorders. The preview is
    // given a bare pointer to seam, so seam has to exist before this call and outlive the form.
    RegisterWindow &openForm() {
        form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->setBrowser(&browser);
        child<TicketPreview>(form, "TicketPreview1")->setPrintSeam(seam.get());
        return *form;
    }
    // Edits the current ticket, finding the column by field name so that the order of columns does
    // not matter. True means only that the cell took the text; saving comes later.
    bool type(const QString &field, const QString &text) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->setData(
            model->index(form->tickets().currentRow(), model->columnOfField(field)), text);
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RegisterWindow> form;
    std::unique_ptr<PdfPrintSeam> seam;
    ScriptedDialogs dialogs;
    RecordingBrowser browser;
    Clock clock;
    QString pdf;
};

void TestAutoPrint::init() {
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
    pdf = QDir(db->dir()).filePath(QStringLiteral("printed.pdf"));
    seam = std::make_unique<PdfPrintSeam>(pdf);
    // The ticket has its gross weight only, so a tare typed into it is the second weight.
    db->addTicket(stored, {{QStringLiteral("车号"), QStringLiteral("冀A12345")},
                           {QStringLiteral("毛重"), 40.5}});
}

// The form goes first because it uses the other two. Left to member order, seam would be destroyed
// before form.
void TestAutoPrint::cleanup() {
    form.reset();
    seam.reset();
    db.reset();
}

// clang-format off
void TestAutoPrint::secondWeight_data() {
    QTest::addColumn<bool>("setting");
    QTest::addColumn<bool>("printer");
    QTest::addColumn<QString>("tare");
    QTest::addColumn<int>("printed");      // sent to the default printer
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("said");  // the status bar, when it says what became of the ticket
    QTest::newRow("on") << true << true << "15.2" << 1 << true << "磅单 20251213070000001 已保存并打印";
    QTest::newRow("on, no printer") << true << false << "15.2" << 0 << true << "磅单 20251213070000001 已保存；没有安装打印机，未打印（“预览磅单”中可查看或导出PDF）";
    QTest::newRow("off") << false << true << "15.2" << 0 << false << "";
    QTest::newRow("on, refused weight") << true << true << "123456" << 0 << false << "";
}
// clang-format on

void TestAutoPrint::secondWeight() {
    QFETCH(bool, setting);
    QFETCH(bool, printer);
    QFETCH(QString, tare);
    QFETCH(int, printed);
    QFETCH(bool, saved);
    QFETCH(QString, said);
    db->outside(QStringLiteral("update tongxun set 自动打印 = ?"), {setting ? 1 : 0});
    seam->available = printer;
    openForm();
    QSignalSpy recorded(child<TicketPreview>(form, "TicketPreview1"), &TicketPreview::printed);
    QVERIFY(type(QStringLiteral("皮重"), tare));
    // The work runs once the edit is over: wait for the save, then look at what was printed.
    if (saved)
        QTRY_COMPARE(db->outside(QStringLiteral("select 皮重 from bangdan")).value(0).toDouble(),
                     15.2);
    QTRY_COMPARE(seam->defaultCalls, printed);
    QCoreApplication::processEvents();
    QCOMPARE(seam->defaultCalls, printed);
    QCOMPARE(seam->dialogCalls, 0);
    QCOMPARE(QFile::exists(pdf), printed == 1);
    if (!saved)
        QCOMPARE(db->outside(QStringLiteral("select 皮重 from bangdan")), QVariantList{QVariant()});
    // Printed or not, the operator stays with the tickets.
    auto *pages = child<QTabWidget>(form, "PageControl1");
    QCOMPARE(pages->currentWidget(), child<QWidget>(form, "TabSheet1"));
    if (!said.isEmpty())
        QCOMPARE(child<QStatusBar>(form, "StatusBar1")->currentMessage(), said);
    // Only a print that went through goes into the record.
    QCOMPARE(recorded.size(), printed);
    if (!printed)
        return;
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("冀A12345")));
    // The typed tare says so on paper; the gross was stored before any record of its origin.
    QVERIFY2(text.contains(QStringLiteral("手工")), qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("手工")), 1);
    QCOMPARE(recorded.at(0).at(0).toBool(), false);
}

void TestAutoPrint::storedTareCompletesAndPrints() {
    db->outside(QStringLiteral("update tongxun set 自动打印 = 1"));
    db->outside(QStringLiteral("delete from bangdan"));
    vehicles::storeTare(db->connection(), QStringLiteral("冀A12345"), Value::decimal(15.2),
                        fixedNow.addDays(-1));
    db->transaction().commitRetaining();
    openForm();
    QSignalSpy recorded(child<TicketPreview>(form, "TicketPreview1"), &TicketPreview::printed);
    form->onAddClicked();
    QVERIFY(type(QStringLiteral("车号"), QStringLiteral("冀A12345")));
    dialogs.buttons.push_back(Answer::Yes);  // use the stored tare
    QVERIFY(type(QStringLiteral("毛重"), QStringLiteral("40.5")));
    QTRY_COMPARE(seam->defaultCalls, 1);
    QCOMPARE(db->outside(QStringLiteral("select 净重 from bangdan")).value(0).toDouble(), 25.3);
    QCOMPARE(db->outside(QStringLiteral("select 来源 from guobang_log where 列名 = '皮重'")),
             QVariantList{QStringLiteral("预置")});
    QCoreApplication::processEvents();
    QCOMPARE(seam->defaultCalls, 1);
    QCOMPARE(recorded.size(), 1);
    // The typed gross and the stored tare, each marked on the printed ticket.
    const QString text = pdfText(pdf);
    QCOMPARE(text.count(QStringLiteral("手工")), 1);
    QCOMPARE(text.count(QStringLiteral("预置皮重")), 1);
}

QTEST_MAIN(TestAutoPrint)
#include "tst_autoprint.moc"
