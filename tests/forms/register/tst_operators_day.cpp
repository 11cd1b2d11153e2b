#include <QAction>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "forms/stats/statswindow.h"
#include "numerals/daxie.h"
#include "scripteddialogs.h"
#include "scriptedfiles.h"
#include "testdatabase.h"
#include "ticketfixture.h"
#include "toolrun.h"
#include "widgets.h"

namespace {
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(8, 5, 9, 42));
const QString question = QStringLiteral(
    "车号 %1 有未完成的磅单 票号 %2（毛重 40.5 吨，2025-12-12 16:30），是否继续该磅单？");
}  // namespace

// A day at the weighbridge beyond single tickets: trucks weighed in and out, today's list and
// any days, the totals under the grid, the statistics window and the export for the office.
class TestOperatorsDay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup() { form.reset(); }
    void unfinishedTicketsOfEveryDay();
    void secondWeighingFoundByPlate_data();
    void secondWeighingFoundByPlate();
    void plateOfAWeighedTicketAsksNothing();
    void questionSaysWhenMoreThanOneIsOpen();
    void daysAcrossAMonthsEnd();
    void todayAfterASearch();
    void totalsFollowTheList();
    void exportWritesTheListShown_data();
    void exportWritesTheListShown();
    void statisticsLeaveTheListAlone();
    void lookupsLeaveTheFileFree_data();
    void lookupsLeaveTheFileFree();

private:
    // Tickets a test expects in the first list are added before this call, because the window
    // loads the current day's tickets as it opens.
    void openForm() {
        form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->setFileChooser(&files);
    }
    void trigger(const char *action) { child<QAction>(form, action)->trigger(); }
    // Reads column 0, the ticket number, in the order shown. Tests that do not care about the
    // order sort the result first.
    QStringList numbers() const {
        QStringList out;
        const Query &list = form->tickets();
        for (int row = 0; row < list.rowCount(); ++row)
            out << list.valueAt(row, 0).asText();
        return out;
    }
    // Types a text into a cell of the current row, as the operator does in the grid.
    bool type(const QString &field, const QString &text) {
        // Going through the grid's model runs the same edit path as the grid, including what hangs
        // on a changed cell, such as the plate lookup. The row edited is the list's current one,
        // so moveTo() has to come first when another row is meant.
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->setData(
            model->index(form->tickets().currentRow(), model->columnOfField(field)), text);
    }
    QString totals() const { return child<QLabel>(form, "TotalsLabel")->text(); }

    // Members are destroyed in reverse order, so form, declared last, goes before the objects it
    // was given.
    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    ScriptedFileChooser files;
    Clock clock;
    std::unique_ptr<RegisterWindow> form;
};

void TestOperatorsDay::init() {
    db = std::make_unique<TestDatabase>();
    // Assigning a blank object drops leftover answers and recorded dialogs while the member keeps
    // its address.
    dialogs = ScriptedDialogs();
    files = ScriptedFileChooser();
    clock.setFixed(fixedNow);
}

void TestOperatorsDay::unfinishedTicketsOfEveryDay() {
    addFixtureTickets(*db);
    // A gross weight of 0 still counts as weighed: with no tare beside it the ticket is unfinished
    // and must be listed, unlike the next one, which has no weight at all.
    db->addTicket(QStringLiteral("20251213070000000"), {{QStringLiteral("毛重"), 0}});
    db->addTicket(QStringLiteral("20251213070500000"));  // not weighed at all
    openForm();
    trigger("UnfinishedAction");
    // The list crosses days and runs from the newest number to the oldest; the two older tickets
    // come from the fixture.
    QCOMPARE(numbers(),
             (QStringList{QStringLiteral("20251213070000000"), QStringLiteral("20251201235959999"),
                          QStringLiteral("20251130150000000")}));

    // Unsaved work is asked about before the list is replaced; Cancel keeps it.
    form->tickets().moveTo(1);
    QVERIFY(type(QStringLiteral("备注"), QStringLiteral("改")));
    trigger("TodayAction");
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("磅单已修改，是否保存？")});
    // Today's list would have two rows, the tickets added above, so three rows show that the
    // unfinished list is still there.
    QCOMPARE(numbers().size(), 3);
}

void TestOperatorsDay::secondWeighingFoundByPlate_data() {
    QTest::addColumn<bool>("startedByGrid");  // a row the grid began, not yet stored
    QTest::addColumn<Answer>("answer");
    QTest::newRow("增加磅单, continue") << false << Answer::Yes;
    QTest::newRow("增加磅单, keep the new one") << false << Answer::No;
    QTest::newRow("grid row, continue") << true << Answer::Yes;
}

void TestOperatorsDay::secondWeighingFoundByPlate() {
    QFETCH(bool, startedByGrid);
    QFETCH(Answer, answer);
    const QString plate = QStringLiteral("苏A12345");
    const QString weighedIn = QStringLiteral("20251212163000000");
    db->addTicket(QStringLiteral("20251211090000000"),  // older, and already weighed out
                  {{QStringLiteral("车号"), plate},
                   {QStringLiteral("毛重"), 10},
                   {QStringLiteral("皮重"), 30}});
    db->addTicket(weighedIn,
                  {{QStringLiteral("车号"), plate},
                   {QStringLiteral("客户"), QStringLiteral("甲公司")},
                   {QStringLiteral("毛重"), 40.5},
                   {QStringLiteral("毛重日期"), QDateTime(QDate(2025, 12, 12), QTime(16, 30, 5))}});
    openForm();
    if (startedByGrid)
        form->tickets().append([this] {
            form->tickets().setValue(QStringLiteral("票号"),
                                     Value(QStringLiteral("20251213080509042")));
        });
    else
        child<QPushButton>(form, "Button1")->click();
    const QString newTicket = form->tickets().value(QStringLiteral("票号")).asText();
    dialogs.buttons.push_back(answer);
    QVERIFY(type(QStringLiteral("车号"), plate));
    QTRY_COMPARE(dialogs.count(QStringLiteral("message")), 1);
    QCOMPARE(dialogs.shown[0].text, question.arg(plate, weighedIn));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Question);

    if (answer == Answer::No) {
        QCOMPARE(numbers(), QStringList{newTicket});
        QCOMPARE(form->tickets().value(QStringLiteral("车号")).asText(), plate);
        return;
    }
    // The weighed-in ticket is shown with its missing weight's cell current; the empty new
    // ticket is gone.
    QCOMPARE(numbers(), QStringList{weighedIn});
    DBGrid *grid = child<DBGrid>(form, "DBGrid1");
    QCOMPARE(
        grid->queryModel()->headerData(grid->currentIndex().column(), Qt::Horizontal).toString(),
        QStringLiteral("皮重"));
    QCOMPARE(
        db->outside(QStringLiteral("select count(*) from bangdan where 票号 = ?"), {newTicket})[0]
            .toInt(),
        0);
    QVERIFY(type(QStringLiteral("皮重"), QStringLiteral("15.5")));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(db->outside(QStringLiteral("select 净重 || '|' || 大写 from bangdan where 票号 = ?"),
                         {weighedIn})[0]
                 .toString(),
             QStringLiteral("25|") + daxie(QStringLiteral("25")));
    trigger("UnfinishedAction");
    QCOMPARE(numbers(), QStringList());
}

void TestOperatorsDay::questionSaysWhenMoreThanOneIsOpen() {
    const QString plate = QStringLiteral("苏A12345");
    // Weighed in twice and never out; the newer one by its tare.
    db->addTicket(QStringLiteral("20251211090000000"),
                  {{QStringLiteral("车号"), plate}, {QStringLiteral("毛重"), 38}});
    db->addTicket(QStringLiteral("20251212163000000"),
                  {{QStringLiteral("车号"), plate},
                   {QStringLiteral("皮重"), 14.25},
                   {QStringLiteral("皮重日期"), QDateTime(QDate(2025, 12, 12), QTime(16, 30))}});
    openForm();
    child<QPushButton>(form, "Button1")->click();
    QVERIFY(type(QStringLiteral("车号"), plate));
    QTRY_COMPARE(dialogs.texts(QStringLiteral("message")),
                 QStringList{QStringLiteral("车号 苏A12345 有 2 张未完成的磅单，最新一张是 票号 "
                                            "20251212163000000（皮重 14.25 吨，2025-12-12 16:30），"
                                            "是否继续该磅单？")});
}

void TestOperatorsDay::plateOfAWeighedTicketAsksNothing() {
    db->addTicket(
        QStringLiteral("20251212163000000"),
        {{QStringLiteral("车号"), QStringLiteral("苏A12345")}, {QStringLiteral("毛重"), 40.5}});
    db->addTicket(QStringLiteral("20251213070000000"), {{QStringLiteral("皮重"), 12}});
    openForm();
    QVERIFY(type(QStringLiteral("车号"), QStringLiteral("苏A12345")));
    child<QPushButton>(form, "Button1")->click();  // a new ticket: a plate with no match
    QVERIFY(type(QStringLiteral("车号"), QStringLiteral("苏B00000")));
    // The plate is checked in an event queued once the edit is over: two rounds of events.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 0);
    QCOMPARE(numbers().size(), 2);
}

// Both ends of the range belong to it in full: the expected numbers run from the first millisecond
// of 30 November to the last one of 1 December.
void TestOperatorsDay::daysAcrossAMonthsEnd() {
    addFixtureTickets(*db);
    openForm();
    dialogs.dateRanges.push_back(DateRange{QDate(2025, 11, 30), QDate(2025, 12, 1)});
    trigger("DateRangeAction");
    // The range box starts with today as both first and last day.
    QCOMPARE(dialogs.shown.back().initial, QStringLiteral("2025-12-13/2025-12-13"));
    QStringList shown = numbers();
    shown.sort();
    QCOMPARE(shown,
             (QStringList{QStringLiteral("20251130000000000"), QStringLiteral("20251130120000000"),
                          QStringLiteral("20251130150000000"), QStringLiteral("20251201080000000"),
                          QStringLiteral("20251201235959999")}));

    // A reversed range is refused and a cancelled box changes nothing.
    dialogs.dateRanges.push_back(DateRange{QDate(2025, 12, 2), QDate(2025, 12, 1)});
    trigger("DateRangeAction");
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("起始日期不能晚于结束日期。")});
    // No range is queued any more, so this box is cancelled; the five rows of the first range must
    // survive both this and the refused one.
    trigger("DateRangeAction");
    QCOMPARE(numbers().size(), 5);
}

void TestOperatorsDay::todayAfterASearch() {
    // The numbers stand on either side of midnight: 20251212235959999 is one millisecond too early
    // for the 13th and 20251214000000000 one too late, while 20251213235959999 still belongs to
    // it.
    for (const char *number : {"20251130000000000", "20251212235959999", "20251213070000000",
                               "20251213235959999", "20251214000000000"})
        db->addTicket(QString::fromLatin1(number),
                      {{QStringLiteral("车号"), QStringLiteral("豫A11111")}});
    openForm();
    dialogs.inputs.push_back(QStringLiteral("豫A"));
    child<QPushButton>(form, "Button5")->click();
    // The search matches part of a plate and is not bound to a day, so all five tickets appear.
    QCOMPARE(numbers().size(), 5);
    QCOMPARE(dialogs.count(QStringLiteral("message")), 0);
    // Today's list must drop the search text and bring back the limit to the day, which leaves two
    // of the five.
    trigger("TodayAction");
    QStringList shown = numbers();
    shown.sort();
    QCOMPARE(shown, (QStringList{QStringLiteral("20251213070000000"),
                                 QStringLiteral("20251213235959999")}));
}

// The line counts the rows shown, those with both weights, and the net weight of the latter. It
// must follow edits, new rows and searches alike.
void TestOperatorsDay::totalsFollowTheList() {
    db->addTicket(QStringLiteral("20251213070000000"), {{QStringLiteral("毛重"), 10},
                                                        {QStringLiteral("皮重"), 35.5},
                                                        {QStringLiteral("净重"), 25.5}});
    db->addTicket(QStringLiteral("20251213070100000"), {{QStringLiteral("毛重"), 3},
                                                        {QStringLiteral("皮重"), 3.125},
                                                        {QStringLiteral("净重"), 0.125}});
    // Its net weight of -8 must stay out of the sum while the tare is missing: 25.5 + 0.125 =
    // 25.625, not 17.625.
    db->addTicket(QStringLiteral("20251213070200000"),  // weighed in only
                  {{QStringLiteral("毛重"), 8}, {QStringLiteral("净重"), -8}});
    openForm();
    QTRY_COMPARE(totals(), QStringLiteral("共 3 张，完成 2 张，净重合计 25.625 吨"));

    form->tickets().moveTo(2);
    // The tare finishes the third ticket: 8 and 20.25 differ by 12.25, and 25.625 + 12.25 =
    // 37.875. Nothing has been saved by hand at this point, so the totals come from the edited
    // list.
    QVERIFY(type(QStringLiteral("皮重"), QStringLiteral("20.25")));
    QTRY_COMPARE(totals(), QStringLiteral("共 3 张，完成 3 张，净重合计 37.875 吨"));
    child<QPushButton>(form, "Button1")->click();
    // A new ticket raises the number of tickets at once, but not the finished ones or the sum.
    QTRY_COMPARE(totals(), QStringLiteral("共 4 张，完成 3 张，净重合计 37.875 吨"));
    dialogs.inputs.push_back(QStringLiteral("没有这个车"));
    child<QPushButton>(form, "Button5")->click();
    // An empty list gives zeros, with the three decimals kept, rather than an old or blank line.
    QTRY_COMPARE(totals(), QStringLiteral("共 0 张，完成 0 张，净重合计 0.000 吨"));
}

void TestOperatorsDay::exportWritesTheListShown_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << QStringLiteral("今日.csv");
    QTest::newRow("xlsx") << QStringLiteral("今日.xlsx");
    // A name typed without a suffix must come out as an xlsx file with the suffix added.
    QTest::newRow("no suffix: xlsx") << QStringLiteral("今日");
    QTest::newRow("cancelled") << QString();
}

void TestOperatorsDay::exportWritesTheListShown() {
    QFETCH(QString, name);
    db->addTicket(QStringLiteral("20251213070000000"),
                  {{QStringLiteral("客户"), QStringLiteral("甲公司")},
                   {QStringLiteral("毛重"), 10.5},
                   {QStringLiteral("毛重日期"), 2461022.8369097222}});
    openForm();
    // The unsaved edit is exported as the grid shows it.
    QVERIFY(type(QStringLiteral("备注"), QStringLiteral("未保存")));
    const QString path = name.isEmpty() ? QString() : db->dir() + u'/' + name;
    files.answers << path;
    trigger("ExportAction");
    QCOMPARE(files.suggested, QStringList{QStringLiteral("磅单_20251213.xlsx")});
    if (name.isEmpty()) {
        QCOMPARE(QDir(db->dir()).entryList({QStringLiteral("*.xlsx"), QStringLiteral("*.csv")}),
                 QStringList());
        QCOMPARE(dialogs.shown.size(), std::size_t(0));
        return;
    }
    const QString written =
        name.endsWith(QStringLiteral(".csv")) || name.endsWith(QStringLiteral(".xlsx"))
            ? path
            : path + QStringLiteral(".xlsx");
    QCOMPARE(dialogs.texts(QStringLiteral("plain")),
             QStringList{QStringLiteral("已导出到 ") + QDir::toNativeSeparators(written)});
    QByteArray content;
    if (written.endsWith(QStringLiteral(".csv"))) {
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
        QVERIFY(content.startsWith("\xEF\xBB\xBF票号,客户,车号,品名,规格,毛重,毛重日期,皮重"));
        // The weights' origins last, none known for a ticket the log never saw.
        QVERIFY(content.contains(
            "20251213070000000,甲公司,,,,10.500,2025-12-13 08:05:09,,,,,,未保存,,,\r\n"));
    } else {
        content = unzipEntry(written, QStringLiteral("xl/worksheets/sheet1.xml"));
        for (const char *text : {"票号", "毛重日期", "甲公司", "未保存"})
            QVERIFY2(content.contains(text), text);
        QVERIFY(content.contains("<v>10.5</v>"));
    }
}

// The statistics window reads what is saved, while the register keeps its unsaved edit; opening,
// querying and reopening the one must not save, reload or drop anything in the other.
void TestOperatorsDay::statisticsLeaveTheListAlone() {
    addFixtureTickets(*db);
    db->addTicket(QStringLiteral("20251213070000000"), {{QStringLiteral("毛重"), 10}});
    openForm();
    QVERIFY(type(QStringLiteral("皮重"), QStringLiteral("30")));
    trigger("StatsAction");
    StatsWindow *stats = form->statsWindow();
    QVERIFY(stats);
    QVERIFY(stats->isVisible());
    QCOMPARE(stats->windowTitle(), QStringLiteral("统计"));
    // Today's saved tickets: the unsaved tare is not in the database yet.
    QCOMPARE(stats->summary->text(), QStringLiteral("共 1 张，完成 0 张，净重合计 0.000 吨"));
    stats->firstDay->setDate(QDate(2025, 11, 30));
    stats->lastDay->setDate(QDate(2025, 12, 2));
    stats->queryClick();
    // The fixture's tickets of these days: six in all, of which the two that the unfinished list
    // shows are not counted as finished.
    QCOMPARE(stats->summary->text(), QStringLiteral("共 6 张，完成 4 张，净重合计 31.626 吨"));
    trigger("StatsAction");
    // A second call brings back the same window instead of making another.
    QCOMPARE(form->statsWindow(), stats);
    QVERIFY(form->ticketRegister().hasUnsavedWork());
    QCOMPARE(form->tickets().text(form->tickets().requireField(QStringLiteral("皮重"))),
             QStringLiteral("30"));
    // The edit outlived the statistics and can still be saved as usual.
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(
        db->outside(QStringLiteral("select 皮重 from bangdan where 票号 = '20251213070000000'"))[0]
            .toString(),
        QStringLiteral("30"));
}

void TestOperatorsDay::lookupsLeaveTheFileFree_data() {
    QTest::addColumn<QString>("lookup");
    QTest::newRow("统计") << "statistics";
    QTest::newRow("two-pass lookup, answered No") << "plate";
}

// A second program on the same file (another station's copy) saves at once after the operator
// looked something up: no read of the lookup holds the file.
void TestOperatorsDay::lookupsLeaveTheFileFree() {
    // Each row does one kind of lookup and leaves the window open, so a read that was still
    // holding the file would get in the way of the write at the end.
    QFETCH(QString, lookup);
    addFixtureTickets(*db);
    const QString plate = QStringLiteral("苏A12345");
    db->addTicket(QStringLiteral("20251212163000000"),
                  {{QStringLiteral("车号"), plate}, {QStringLiteral("毛重"), 40.5}});
    openForm();
    if (lookup == QLatin1String("statistics")) {
        trigger("StatsAction");
        QVERIFY(form->statsWindow());
        form->statsWindow()->firstDay->setDate(QDate(2025, 11, 30));
        form->statsWindow()->queryClick();
    } else {
        child<QPushButton>(form, "Button1")->click();
        // No is the answer that ends the lookup without moving to the ticket found, so the list is
        // not loaded anew afterwards.
        dialogs.buttons.push_back(Answer::No);
        QVERIFY(type(QStringLiteral("车号"), plate));
        QTRY_COMPARE(dialogs.count(QStringLiteral("message")), 1);
    }
    QCOMPARE(db->writeAtOnce(), QString());
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestOperatorsDay)
#include "tst_operators_day.moc"
