/*
 * Drives a RegisterWindow through its real widgets and checks what the grid, the status bar and
 * the database hold afterwards. init() gives each test a new database, an empty dialog script and
 * a stopped clock. A test that needs tickets stores them before it builds the form, because the
 * form loads the day's list while it is constructed. Clicks and model edits go in through child()
 * lookups by object name, and results come back through tickets(), the recorded dialogs and SQL.
 * An edit passes through stages: typed into the row, posted when the row is left, written when
 * Button4 saves.
 */
#include <QHeaderView>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QtTest>

#include "core/clock.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(8, 5, 9, 42));
}

class TestRegisterWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void opensTodaysTickets();
    void gridLayout();
    void save_data();
    void save();
    void rowIndicator();
    void reopenedListShowsItsCurrentRow_data();
    void reopenedListShowsItsCurrentRow();
    void pickListsFollowTheLookupTable();
    void rowStartedByTheGridGetsATicketNumber();
    void closedListMakesSaveDoNothing();

private:
    // Replaced in init(), so tickets of one test never reach the next. A form made from it is
    // local to its test and is gone by then.
    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
    // The form uses the fixture's own dialogs object, so answers scripted after this call still
    // reach it, and what it shows can be read back from dialogs.shown.
    std::unique_ptr<RegisterWindow> makeForm() {
        return std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
    }
    QVariantList stored(const QString &sql) { return db->outside(sql); }
};

void TestRegisterWindow::init() {
    db = std::make_unique<TestDatabase>();
    // Drops leftover answers as well as recorded messages, since tests count dialogs.shown from
    // zero.
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
}

// The day is matched at the start of the number only. A match anywhere would also take
// 20240101202512130, where 20251213 begins at the ninth digit.
void TestRegisterWindow::opensTodaysTickets() {
    db->addTicket(QStringLiteral("20251213070000001"),
                  {{QStringLiteral("客户"), QStringLiteral("甲")}});
    // Edge values around the day: the last millisecond before it here, its own last millisecond
    // and the first one after it below.
    db->addTicket(QStringLiteral("20251212235959999"));
    db->addTicket(QStringLiteral("20251213235959999"),
                  {{QStringLiteral("客户"), QStringLiteral("乙")}});
    db->addTicket(QStringLiteral("20240101202512130"));  // time digits hold the date
    db->addTicket(QStringLiteral("20251214000000000"));
    auto form = makeForm();
    Query &list = form->tickets();
    QVERIFY(list.isActive());
    QCOMPARE(list.rowCount(), 2);
    QStringList numbers;
    for (int row = 0; row < list.rowCount(); ++row)
        numbers << list.valueAt(row, 0).asText();
    // Sorted first, so the check does not depend on the order in which the list holds its rows.
    numbers.sort();
    QCOMPARE(numbers, (QStringList{QStringLiteral("20251213070000001"),
                                   QStringLiteral("20251213235959999")}));
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->currentIndex(), 0);
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

namespace {
// The width the grid's cell of the first row in `column` needs to show its text whole.
int neededWidth(DBGrid &grid, int column) {
    // The option carries the viewport's style state and the grid's font, so the delegate measures
    // the text as the grid would paint it.
    QStyleOptionViewItem option;
    option.initFrom(grid.viewport());
    option.font = grid.font();
    // Reads row 0, so the list must hold a ticket. The extra pixel is for the grid line, which
    // QTableView counts as part of the column.
    return grid.itemDelegate()->sizeHint(option, grid.model()->index(0, column)).width() + 1;
}
}  // namespace

void TestRegisterWindow::gridLayout() {
    // The time is stored as a Julian day. 2461022.5 is midnight at the start of 2025-12-13, and
    // the remaining 0.3369097222 times 86400 is 29109 seconds, or 08:05:09, the text expected in
    // column 6 below.
    db->addTicket(QStringLiteral("20251213070000001"),
                  {{QStringLiteral("毛重"), 30.5},
                   {QStringLiteral("皮重"), 0.5},
                   {QStringLiteral("毛重日期"), 2461022.8369097222}});
    auto form = makeForm();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    DBGrid *grid = child<DBGrid>(form, "DBGrid1");
    QueryModel *model = grid->queryModel();
    const QStringList titles{
        QStringLiteral("票号"),     QStringLiteral("客户"),   QStringLiteral("车号"),
        QStringLiteral("品名"),     QStringLiteral("规格"),   QStringLiteral("毛重"),
        QStringLiteral("毛重日期"), QStringLiteral("皮重"),   QStringLiteral("皮重日期"),
        QStringLiteral("过磅员"),   QStringLiteral("监磅员"), QStringLiteral("备注"),
        QStringLiteral("净重"),     QStringLiteral("大写")};
    const QList<int> widths{150, 200, 100, 120, 120, 80, 130, 80, 130, 70, 70, 200, 70, 200};
    QCOMPARE(model->columnCount(), 14);
    for (int c = 0; c < 14; ++c) {
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), titles[c]);
        // Only a lower bound can be checked here, because the text width depends on the font of
        // the machine: the column is 130 wide, or wider if the date needs it.
        if (c == 6 || c == 8)  // the time columns: as wide as the whole date and time needs
            QVERIFY(grid->columnWidth(c) >= std::max(widths[c], neededWidth(*grid, c)));
        else
            QCOMPARE(grid->columnWidth(c), widths[c]);
        // 票号, 净重 and 大写 take no typing; the other eleven columns are editable.
        const bool readOnly = c == 0 || c == 12 || c == 13;
        QCOMPARE(!(model->flags(model->index(0, c)) & Qt::ItemIsEditable), readOnly);
    }
    QCOMPARE(model->data(model->index(0, 5)).toString(), QStringLiteral("30.5"));
    // The display text drops the leading zero of 0.5, while the edit role keeps it, so an editor
    // opens on the full number.
    QCOMPARE(model->data(model->index(0, 7)).toString(), QStringLiteral(".5"));
    QCOMPARE(model->data(model->index(0, 7), Qt::EditRole).toString(), QStringLiteral("0.5"));
    QCOMPARE(model->data(model->index(0, 6)).toString(), QStringLiteral("2025-12-13 08:05:09"));
    QCOMPARE(grid->verticalHeader()->defaultSectionSize(), 26);
    QCOMPARE(grid->fieldMaxLength(2), 12);  // 车号 VARCHAR(12)

    const QList<QPair<QPushButton *, int>> buttons{
        {child<QPushButton>(form, "Button1"), 24},   {child<QPushButton>(form, "Button3"), 117},
        {child<QPushButton>(form, "Button4"), 210},  {child<QPushButton>(form, "Button12"), 304},
        {child<QPushButton>(form, "Button2"), 396},  {child<QPushButton>(form, "Button5"), 489},
        {child<QPushButton>(form, "Button6"), 582},  {child<QPushButton>(form, "Button7"), 675},
        {child<QPushButton>(form, "Button8"), 768},  {child<QPushButton>(form, "Button10"), 856},
        {child<QPushButton>(form, "Button13"), 952}, {child<QPushButton>(form, "Button11"), 1016}};
    for (const auto &[button, left] : buttons) {
        QCOMPARE(button->geometry(), QRect(left, 6, 75, 25));
    }
    // Button11 starts at 1016, inside Button13, which runs from 952 to 1027, so the two would
    // overlap if it were shown.
    QVERIFY(child<QPushButton>(form, "Button11")->isHidden());
    QCOMPARE(form->windowTitle(), QStringLiteral("岚拓磅单打印系统"));
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->tabText(0), QStringLiteral("磅单信息"));
    QCOMPARE(child<QTabWidget>(form, "PageControl1")->tabText(1), QStringLiteral("预览磅单"));
}

// clang-format off
void TestRegisterWindow::save_data() {
    QTest::addColumn<bool>("postFirst");   // move off the edited row before saving
    QTest::addColumn<bool>("failing");     // a trigger refuses the write
    QTest::addColumn<QString>("status");   // the status bar afterwards
    QTest::newRow("unposted change") << false << false << "已保存 1 张磅单";
    QTest::newRow("posted by moving away") << true << false << "已保存 1 张磅单";
    // A refused write leaves the status bar empty, as the error goes to a message box instead.
    QTest::newRow("write refused") << false << true << "";
}
// clang-format on

void TestRegisterWindow::save() {
    QFETCH(bool, postFirst);
    QFETCH(bool, failing);
    QFETCH(QString, status);
    // Two tickets but one edit, so the 1 in the status text counts changed tickets and not rows.
    db->addTicket(QStringLiteral("20251213070000001"));
    db->addTicket(QStringLiteral("20251213070000002"));
    // RAISE(ABORT) makes SQLite undo the statement and return this text as the error, which is how
    // the same words reach the message box.
    if (failing)
        db->outside(
            QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON bangdan "
                           "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    auto form = makeForm();
    QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
    const int remark = model->columnOfField(QStringLiteral("备注"));
    QVERIFY(model->setData(model->index(0, remark), QStringLiteral("已付")));
    // Leaving row 0 posts its edit without writing it. Save has to pick up the change from either
    // state.
    if (postFirst)
        form->tickets().moveTo(1);
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(child<QStatusBar>(form, "StatusBar1")->currentMessage(), status);

    // Ordering by number puts the ticket edited in row 0 first, and coalesce turns the missing
    // remark of the other into empty text.
    const QVariantList written =
        stored(QStringLiteral("SELECT coalesce(备注,'') FROM bangdan ORDER BY 票号"));
    if (failing) {
        QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
        QCOMPARE(dialogs.shown[0].text, QStringLiteral("disk says no"));
        QCOMPARE(dialogs.shown[0].caption, QStringLiteral("错误"));
        QCOMPARE(dialogs.shown[0].style, MessageStyle::Error);
        QCOMPARE(written.value(0).toString(), QString());
        // The edit must survive the failure, or the second click below would have nothing to
        // write.
        QVERIFY(form->tickets().hasPendingChanges());
        // Once the cause is gone, the next save writes what waited.
        db->inside(QStringLiteral("DROP TRIGGER t"));
        child<QPushButton>(form, "Button4")->click();
        QCOMPARE(stored(QStringLiteral("SELECT 备注 FROM bangdan WHERE 备注 IS NOT NULL")),
                 (QVariantList{QStringLiteral("已付")}));
    } else {
        QCOMPARE(dialogs.shown.size(), std::size_t(0));
        QCOMPARE(written, (QVariantList{QStringLiteral("已付"), QString()}));
        QVERIFY(!form->tickets().hasPendingChanges());
    }
    // A second save finds nothing left, which shows that the first one cleared the waiting
    // changes.
    if (!failing) {
        child<QPushButton>(form, "Button4")->click();
        QCOMPARE(child<QStatusBar>(form, "StatusBar1")->currentMessage(),
                 QStringLiteral("没有需要保存的磅单"));
    }
}

// clang-format off
void TestRegisterWindow::reopenedListShowsItsCurrentRow_data() {
    QTest::addColumn<int>("button");  // 5 plate search, 7 number search
    QTest::addColumn<QString>("typed");
    QTest::newRow("plate search") << 5 << "豫";
    QTest::newRow("number search") << 7 << "202512";
}
// clang-format on

void TestRegisterWindow::reopenedListShowsItsCurrentRow() {
    QFETCH(int, button);
    QFETCH(QString, typed);
    // The numbers run from 20251212070000000 to 20251212070000059, the day before the clock's, so
    // the form opens on an empty list and only the search brings them in.
    for (int i = 0; i < 60; ++i)
        db->addTicket(QStringLiteral("202512120700%1").arg(i, 5, 10, QLatin1Char('0')),
                      {{QStringLiteral("车号"), QStringLiteral("豫A%1").arg(i)}});
    auto form = makeForm();
    // At 26 pixels a row, 60 rows need 1560 pixels, far more than this window has. The last row is
    // visible only if the grid scrolls to it.
    form->resize(1126, 610);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    DBGrid *grid = child<DBGrid>(form, "DBGrid1");
    grid->scrollToTop();
    // Has to be set before the click, because the click runs the input dialog and the search
    // before it returns.
    dialogs.inputs = {typed};
    (button == 5 ? child<QPushButton>(form, "Button5") : child<QPushButton>(form, "Button7"))
        ->click();
    QCOMPARE(form->tickets().rowCount(), 60);
    const QModelIndex current = grid->currentIndex();
    QCOMPARE(current.row(), 59);
    QVERIFY(grid->selectionModel()->isSelected(current));
    // The whole cell must lie inside the viewport; a row cut off at the edge fails.
    QVERIFY(grid->viewport()->rect().contains(grid->visualRect(current)));
}

void TestRegisterWindow::rowIndicator() {
    for (int i = 1; i <= 3; ++i)
        db->addTicket(
            QStringLiteral("2025121307000000%1").arg(i),
            {{QStringLiteral("净重"), i}, {QStringLiteral("大写"), QStringLiteral("旧")}});
    db->addTicket(QStringLiteral("20251213070000004"),
                  {{QStringLiteral("净重"), 4}, {QStringLiteral("大写"), QStringLiteral("肆")}});
    auto form = makeForm();
    DBGrid *grid = child<DBGrid>(form, "DBGrid1");
    QAbstractItemModel *model = grid->model();
    // Collects the row header marks: ▶ for the current row, ✎ for one being edited, ● for a change
    // waiting to be saved and * for a new row.
    const auto indicators = [&] {
        QStringList marks;
        for (int row = 0; row < model->rowCount(); ++row)
            marks << model->headerData(row, Qt::Vertical).toString();
        return marks;
    };
    // Three stale capitals recomputed on opening wait to be saved; the fourth is current.
    QCOMPARE(indicators(), (QStringList{"●", "●", "●", "▶"}));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(indicators(), (QStringList{"", "", "", "▶"}));
    QueryModel *query = grid->queryModel();
    QVERIFY(query->setData(query->index(3, query->columnOfField(QStringLiteral("备注"))),
                           QStringLiteral("改")));
    QCOMPARE(indicators(), (QStringList{"", "", "", "✎●"}));
    grid->insertRow();
    QCOMPARE(indicators(), (QStringList{"", "", "", "●", "✎*"}));
    // A new row left without any value would be dropped, so this remark keeps it in the list when
    // the cursor moves to row 0.
    QVERIFY(query->setData(query->index(4, query->columnOfField(QStringLiteral("备注"))),
                           QStringLiteral("新")));
    form->tickets().moveTo(0);
    QCOMPARE(indicators(), (QStringList{"▶", "", "", "●", "*"}));
}

void TestRegisterWindow::pickListsFollowTheLookupTable() {
    // 分类 names the grid column an entry belongs to, and 名称 is the choice offered there.
    db->outside(
        QStringLiteral("INSERT INTO xinxi (分类, 名称) VALUES ('客户', '乙公司'), ('客户', "
                       "'甲公司'), ('车号', '豫A12345'), ('监磅员', '王五')"));
    auto form = makeForm();
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->pickList(QStringLiteral("客户")),
             (QStringList{QStringLiteral("乙公司"), QStringLiteral("甲公司")}));  // as SQLite sorts
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->pickList(QStringLiteral("车号")),
             QStringList{QStringLiteral("豫A12345")});
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->pickList(QStringLiteral("品名")), QStringList());
    // An entry added while the form is open is offered once refreshPickLists() has read the table
    // again.
    db->inside(QStringLiteral("INSERT INTO xinxi (分类, 名称) VALUES ('品名', '煤炭')"));
    form->refreshPickLists();
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->pickList(QStringLiteral("品名")),
             QStringList{QStringLiteral("煤炭")});
}

void TestRegisterWindow::rowStartedByTheGridGetsATicketNumber() {
    db->addTicket(QStringLiteral("20251213070000001"));
    auto form = makeForm();
    Query &list = form->tickets();
    // A row begun in the grid, without Button1, must get its number from the clock as well.
    child<DBGrid>(form, "DBGrid1")->insertRow();
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.value(QStringLiteral("票号")).asText(), QStringLiteral("20251213080509042"));
    // Untouched, it goes away as the grid moves on.
    list.first();
    QCOMPARE(list.rowCount(), 1);
    // Touched, it is saved under its number.
    child<DBGrid>(form, "DBGrid1")->insertRow();
    QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
    QVERIFY(model->setData(model->index(1, model->columnOfField(QStringLiteral("车号"))),
                           QStringLiteral("豫A1")));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(stored(QStringLiteral("SELECT 车号 FROM bangdan WHERE 票号='20251213080509042'")),
             (QVariantList{QStringLiteral("豫A1")}));
}

void TestRegisterWindow::closedListMakesSaveDoNothing() {
    auto form = makeForm();
    // With the list closed, save returns without a message, whereas adding a ticket in that state
    // warns.
    form->tickets().close();
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// QTEST_MAIN supplies main() with the QApplication that widgets need. The .moc include stands in
// this source because the Q_OBJECT class is declared here.
QTEST_MAIN(TestRegisterWindow)
#include "tst_registerwindow.moc"
