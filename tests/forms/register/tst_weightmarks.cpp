#include <QAction>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>
#include <QXmlStreamReader>
#include <QtTest>

#include "core/clock.h"
#include "core/register/ticketregister.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "scaleweights.h"
#include "scripteddialogs.h"
#include "scriptedfiles.h"
#include "testdatabase.h"
#include "toolrun.h"
#include "widgets.h"

namespace {

const QDateTime fixedNow(QDate(2025, 12, 13), QTime(9, 0, 0));
const QString ticketNumber = QStringLiteral("20251213070000001");
const QString gross = QStringLiteral("毛重");
const QString tare = QStringLiteral("皮重");

// A table as its rows of cells, the first row the titles.
using Table = QList<QStringList>;

// The cells of a CSV file the export wrote; its texts hold no commas or quotes.
Table readCsv(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    Table rows;
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        rows << line.split(u',');
    return rows;
}

// The column of a cell reference ("AB7": 27), from 0.
int columnOfReference(QStringView reference) {
    int column = 0;
    for (const QChar c : reference) {
        if (!c.isLetter())
            break;
        column = column * 26 + (c.unicode() - u'A' + 1);
    }
    return column - 1;
}

// The cells of the first sheet of an .xlsx file, each a shared string or an inline text, in
// its row's column; an empty cell is an empty text.
Table readXlsx(const QString &path) {
    QStringList shared;
    QXmlStreamReader strings(unzipEntry(path, QStringLiteral("xl/sharedStrings.xml")));
    while (!strings.atEnd())
        if (strings.readNext() == QXmlStreamReader::StartElement && strings.name() == u"t")
            shared << strings.readElementText();
    Table rows;
    QXmlStreamReader sheet(unzipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    bool sharedCell = false;
    int column = 0;
    const auto put = [&](const QString &text) {
        QStringList &row = rows.last();
        while (row.size() <= column)
            row << QString();
        row[column] = text;
    };
    while (!sheet.atEnd()) {
        if (sheet.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (sheet.name() == u"row") {
            rows.append(QStringList());
        } else if (sheet.name() == u"c") {
            sharedCell = sheet.attributes().value(QLatin1String("t")) == u"s";
            column = columnOfReference(sheet.attributes().value(QLatin1String("r")));
        } else if (sheet.name() == u"v" && !rows.isEmpty()) {
            const QString value = sheet.readElementText();
            put(sharedCell ? shared.value(value.toInt()) : value);
        } else if (sheet.name() == u"t" && !rows.isEmpty()) {
            put(sheet.readElementText());
        }
    }
    return rows;
}

}  // namespace

// Where each weight came from, shown without a word from the operator: a corner of the grid's
// cell with a tooltip, a word beside the summary's weight, two columns of the export; the same
// before the save and after it, and nothing for a ticket saved before the weighing log.
class TestWeightMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void marks_data();
    void marks();
    void ticketBeforeTheLogHasNoMark();
    void newOriginReplacesTheKnownOne_data();
    void newOriginReplacesTheKnownOne();

private:
    void openForm() {
        form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->ticketRegister().setOperatorName(QStringLiteral("张三"));
        form->setFileChooser(&files);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }
    DBGrid *grid() const { return child<DBGrid>(form, "DBGrid1"); }
    QModelIndex cellOf(const QString &field) const {
        QueryModel *model = grid()->queryModel();
        return model->index(std::max(form->tickets().currentRow(), 0), model->columnOfField(field));
    }
    // The colour painted in the top right corner of the cell.
    QColor cornerColour(const QString &field) const {
        const QRect cell = grid()->visualRect(cellOf(field));
        const QImage shown = grid()->viewport()->grab().toImage();
        return shown.pixelColor(cell.topRight() + QPoint(-1, 1));
    }
    // The tooltip shown over the middle of the cell.
    QString hoveredTip(const QString &field) const {
        const QPoint middle = grid()->visualRect(cellOf(field)).center();
        QHelpEvent hover(QEvent::ToolTip, middle, grid()->viewport()->mapToGlobal(middle));
        QApplication::sendEvent(grid()->viewport(), &hover);
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return shown;
    }
    QLabel *summaryMark(const QString &field) const {
        return field == gross ? child<QLabel>(form, "SummaryGrossOrigin")
                              : child<QLabel>(form, "SummaryTareOrigin");
    }
    // The origins columns of the ticket's row of the list as 导出Excel writes it to `name`.
    QStringList exportedOrigins(const QString &name) {
        const QString path = db->dir() + u'/' + name;
        files.answers = {path};
        form->findChild<QAction *>(QStringLiteral("ExportAction"))->trigger();
        const Table table = name.endsWith(QLatin1String(".csv")) ? readCsv(path) : readXlsx(path);
        QFile::remove(path);
        if (table.isEmpty())
            return {QStringLiteral("no file")};
        const qsizetype grossColumn = table.first().indexOf(QStringLiteral("毛重来源"));
        const qsizetype tareColumn = table.first().indexOf(QStringLiteral("皮重来源"));
        if (grossColumn < 0 || tareColumn != grossColumn + 1)
            return {QStringLiteral("no columns"), table.first().join(u',')};
        for (const QStringList &row : table)
            if (row.value(0) == ticketNumber)
                return {row.value(grossColumn), row.value(tareColumn)};
        return {QStringLiteral("no ticket")};
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RegisterWindow> form;
    ScriptedDialogs dialogs;
    ScriptedFileChooser files;
    Clock clock;
};

void TestWeightMarks::init() {
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
    // A ticket of the day with neither weight: the one entered is the only one with an origin.
    db->addTicket(ticketNumber, {{QStringLiteral("车号"), QStringLiteral("豫A12345")}});
}

void TestWeightMarks::cleanup() {
    form.reset();
    db.reset();
}

// clang-format off
void TestWeightMarks::marks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("entry");      // "typed", "scale" or "stored tare"
    QTest::addColumn<QString>("tip");        // the grid cell's tooltip
    QTest::addColumn<QColor>("corner");      // invalid: none painted
    QTest::addColumn<QString>("summary");    // the word beside the summary's weight
    QTest::addColumn<QString>("exported");   // the export's origin column

    const QColor orange(230, 120, 0), blue(30, 100, 220);
    QTest::newRow("typed gross") << gross << "typed" << "手工" << orange << "手工" << "手工";
    QTest::newRow("typed tare") << tare << "typed" << "手工" << orange << "手工" << "手工";
    QTest::newRow("gross from the scale") << gross << "scale" << "秤" << QColor() << "" << "秤";
    QTest::newRow("tare from the scale") << tare << "scale" << "秤" << QColor() << "" << "秤";
    QTest::newRow("stored tare") << tare << "stored tare" << "预置皮重" << blue << "预置皮重" << "预置";
}
// clang-format on

void TestWeightMarks::marks() {
    QFETCH(QString, field);
    QFETCH(QString, entry);
    QFETCH(QString, tip);
    QFETCH(QColor, corner);
    QFETCH(QString, summary);
    QFETCH(QString, exported);
    openForm();
    Query &tickets = form->tickets();
    QCOMPARE(tickets.rowCount(), 1);
    grid()->setCurrentIndex(cellOf(field));
    const QString weight = field == gross ? QStringLiteral("40.5") : QStringLiteral("15.2");
    if (entry == QLatin1String("typed")) {
        QVERIFY(grid()->queryModel()->setData(cellOf(field), weight));
    } else {
        if (!tickets.isEditing())
            tickets.edit();
        if (entry == QLatin1String("scale"))
            form->ticketRegister().weightRules().enterScaleWeight(field, weightOf(weight));
        else
            form->ticketRegister().weightRules().enterStoredTare(Value::decimal(15.2),
                                                                 fixedNow.addDays(-2));
        tickets.post();
    }
    QCOMPARE(dialogs.count(QStringLiteral("message")), 0);
    const QStringList expectedExport =
        field == gross ? QStringList{exported, QString()} : QStringList{QString(), exported};
    const QString other = field == gross ? tare : gross;

    // Unsaved, and then saved and read back from the database in a new window.
    for (const char *stage : {"unsaved", "saved", "reopened"}) {
        if (qstrcmp(stage, "saved") == 0) {
            child<QPushButton>(form, "Button4")->click();
            QVERIFY(!form->ticketRegister().hasUnsavedWork());
        } else if (qstrcmp(stage, "reopened") == 0) {
            form.reset();
            openForm();
        }
        // The cell shows the weight as always, with its mark beside the text.
        QCOMPARE(cellOf(field).data().toString(), weight);
        const DBGrid::CellMark mark = grid()->cellMark(cellOf(field));
        QCOMPARE(mark.tip, tip);
        QCOMPARE(mark.color, corner);
        QTRY_COMPARE(cornerColour(field) == corner, corner.isValid());
        QCOMPARE(hoveredTip(field), tip);
        QVERIFY(!grid()->cellMark(cellOf(other)).color.isValid());
        QVERIFY(grid()->cellMark(cellOf(other)).tip.isEmpty());
        QTRY_COMPARE(summaryMark(field)->text(), summary);
        QCOMPARE(summaryMark(other)->text(), QString());
        QCOMPARE(exportedOrigins(QStringLiteral("磅单.csv")), expectedExport);
        QCOMPARE(exportedOrigins(QStringLiteral("磅单.xlsx")), expectedExport);
    }
    // The marks never widen the window past the register's smallest screen, and on it they
    // take no room from the weights: each shown whole, its mark under it inside the summary.
    QVERIFY(form->minimumSizeHint().width() <= 1366);
    form->resize(1366, 700);
    const QWidget *shownSummary = child<QWidget>(form, "TicketSummary");
    for (const char *name : {"SummaryGross", "SummaryTare"}) {
        const QLabel *label = child<QLabel>(form, name);
        QTRY_VERIFY2(label->width() >= label->sizeHint().width(), name);
    }
    const QLabel *markLabel = summaryMark(field);
    QVERIFY(markLabel->geometry().bottom() < shownSummary->height());
    QVERIFY(markLabel->width() >= markLabel->sizeHint().width());
    QCOMPARE(form->width(), 1366);
}

void TestWeightMarks::ticketBeforeTheLogHasNoMark() {
    db->outside(QStringLiteral("UPDATE bangdan SET 毛重 = 40.5, 皮重 = 15.2 WHERE 票号 = ?"),
                {ticketNumber});
    openForm();
    for (const QString &field : {gross, tare}) {
        const DBGrid::CellMark mark = grid()->cellMark(cellOf(field));
        QVERIFY(!mark.color.isValid());
        QVERIFY(mark.tip.isEmpty());
        QCOMPARE(hoveredTip(field), QString());
        QCOMPARE(summaryMark(field)->text(), QString());
    }
    QCOMPARE(exportedOrigins(QStringLiteral("磅单.csv")), (QStringList{QString(), QString()}));
}

void TestWeightMarks::newOriginReplacesTheKnownOne_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("saved here") << QStringLiteral("save");
    QTest::newRow("saved elsewhere, 刷新此磅单") << QStringLiteral("refresh");
    QTest::newRow("saved elsewhere, list opened again") << QStringLiteral("reopen");
}

void TestWeightMarks::newOriginReplacesTheKnownOne() {
    QFETCH(QString, how);
    db->outside(QStringLiteral("UPDATE bangdan SET 毛重 = 30 WHERE 票号 = ?"), {ticketNumber});
    db->outside(QStringLiteral("INSERT INTO guobang_log (票号, 列名, 新值, 来源, 操作员) "
                               "VALUES (?, '毛重', '30', '秤', '张三')"),
                {ticketNumber});
    openForm();
    // Shown once, which the list then knows.
    QCOMPARE(grid()->cellMark(cellOf(gross)).tip, QStringLiteral("秤"));
    QCOMPARE(form->ticketRegister().origins().logReads(), 1);
    if (how == QLatin1String("save")) {
        QVERIFY(grid()->queryModel()->setData(cellOf(gross), QStringLiteral("40.5")));
        child<QPushButton>(form, "Button4")->click();
        QVERIFY(!form->ticketRegister().hasUnsavedWork());
    } else {
        // Another station types the gross and saves it, with its record.
        db->outside(QStringLiteral("UPDATE bangdan SET 毛重 = 40.5 WHERE 票号 = ?"),
                    {ticketNumber});
        db->outside(QStringLiteral("INSERT INTO guobang_log (票号, 列名, 新值, 来源, 操作员) "
                                   "VALUES (?, '毛重', '40.5', '手工', '李四')"),
                    {ticketNumber});
        if (how == QLatin1String("refresh"))
            form->ticketRegister().refreshTicket();
        else
            form->ticketRegister().views().openToday();
    }
    QCOMPARE(cellOf(gross).data().toString(), QStringLiteral("40.5"));
    QCOMPARE(grid()->cellMark(cellOf(gross)).tip, QStringLiteral("手工"));
    QTRY_COMPARE(summaryMark(gross)->text(), QStringLiteral("手工"));
}

QTEST_MAIN(TestWeightMarks)
#include "tst_weightmarks.moc"
