#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
// A stopped clock makes ticket numbers predictable: the first one added is 20251213080509042, and
// a further one can only differ by counting up.
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(8, 5, 9, 42));
}

// Add, copy and delete of tickets, and the three searches.
class TestTicketCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    // addEngineRows() is enough for a test without columns of its own. A test with columns writes
    // its rows itself and must put the engine into each row's name.
    void addStoresANumberedTicketWithThePendingEdits_data() { addEngineRows(); }
    void addStoresANumberedTicketWithThePendingEdits();
    void addInTheSameMillisecondTakesTheNextNumber_data() { addEngineRows(); }
    void addInTheSameMillisecondTakesTheNextNumber();
    void addWithEveryNextNumberTakenReportsTheKeyAndLosesNothing_data();
    void addWithEveryNextNumberTakenReportsTheKeyAndLosesNothing();
    void addOnAClosedListReportsIt_data() { addEngineRows(); }
    void addOnAClosedListReportsIt();
    void refreshShowsTheTicketAsStored_data() { addEngineRows(); }
    void refreshShowsTheTicketAsStored();
    void copyTakesTheStoredValues_data() { addEngineRows(); }
    void copyTakesTheStoredValues();
    void copyAndDeleteOnAnEmptyListDoNothing_data() { addEngineRows(); }
    void copyAndDeleteOnAnEmptyListDoNothing();
    void deleteAsksAndNoChangesNothing_data() { addEngineRows(); }
    void deleteAsksAndNoChangesNothing();
    void search_data();
    void search();
    void cancelledSearchKeepsTheList_data() { addEngineRows(); }
    void cancelledSearchKeepsTheList();
    void unsavedWorkIsAskedAbout_data();
    void unsavedWorkIsAskedAbout();

private:
    // Building the form loads the tickets of the clock's day. Rows stored before this call are in
    // the list, rows stored later are not until it is read again.
    std::unique_ptr<RegisterWindow> openForm() {
        return std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
    }
    // Column 0 is 票号. The numbers are sorted so that tests compare which tickets are shown and not
    // their order.
    QStringList numbersShown(Query &list) {
        QStringList numbers;
        for (int row = 0; row < list.rowCount(); ++row)
            numbers << list.valueAt(row, 0).asText();
        numbers.sort();
        return numbers;
    }
    // Writes through the grid's model into the current row and leaves that row in edit. The text
    // is posted only when the list moves on or post() is called. Returns false if the model
    // refuses the value.
    bool type(RegisterWindow &form, const QString &field, const QString &text) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->setData(
            model->index(form.tickets().currentRow(), model->columnOfField(field)), text);
    }

    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
};

// Every case runs on a file and on a server, as its `_data` row names the engine.
void TestTicketCommands::init() {
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
    // The database depends on the data row being run, so it is made here: QtTest calls init()
    // before every row, but initTestCase() only once.
    db = TestDatabase::forRow();
    TEST_DATABASE_REQUIRE(*db);
}

void TestTicketCommands::cleanup() {
    // QtTest calls this even after a failed check has ended the test early. The form is a local of
    // the test and is already destroyed, so nothing uses the database any more.
    db.reset();
}

void TestTicketCommands::addStoresANumberedTicketWithThePendingEdits() {
    db->addTicket(QStringLiteral("20251213070000001"));
    auto form = openForm();
    // With a single ticket, the first() that follows does not change the row, but it still ends
    // the edit and leaves the change waiting.
    type(*form, QStringLiteral("备注"), QStringLiteral("已付"));
    form->tickets().first();  // posted, not written
    // The add writes the waiting remark along with the new ticket; the query below expects both in
    // the database without a separate save.
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    // The new ticket is the last row and the current one, so typing can go straight into it.
    QCOMPARE(form->tickets().currentRow(), form->tickets().rowCount() - 1);
    QCOMPARE(form->tickets().value(QStringLiteral("票号")).asText(),
             QStringLiteral("20251213080509042"));
    QCOMPARE(db->outside(QStringLiteral(
                 "SELECT 票号 || '|' || coalesce(备注,'') FROM bangdan ORDER BY 票号")),
             (QVariantList{QStringLiteral("20251213070000001|已付"),
                           QStringLiteral("20251213080509042|")}));
    // The new ticket holds nothing but its number.
    QCOMPARE(db->outside(
                 QStringLiteral("SELECT count(*) FROM bangdan WHERE 毛重 IS NULL AND 客户 IS NULL "
                                "AND 大写 IS NULL AND 票号='20251213080509042'")),
             (QVariantList{QStringLiteral("1")}));
}

// The clock stands still, so both clicks start from 042. The second finds that number in use and
// takes 043.
void TestTicketCommands::addInTheSameMillisecondTakesTheNextNumber() {
    auto form = openForm();
    child<QPushButton>(form, "Button1")->click();
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    // Each add writes its row at once, so nothing waits for a later save.
    QCOMPARE(form->tickets().pendingCount(), 0);
    QCOMPARE(
        db->outside(QStringLiteral("SELECT 票号 FROM bangdan ORDER BY 票号")),
        (QVariantList{QStringLiteral("20251213080509042"), QStringLiteral("20251213080509043")}));
}

// The tries run from 042 to 061, twenty in all, and the refusal names the last of them.
void TestTicketCommands::addWithEveryNextNumberTakenReportsTheKeyAndLosesNothing_data() {
    QTest::addColumn<QString>("refusal");  // the same words on either engine
    const QString taken = QStringLiteral("票号 20251213080509061 已被使用");
    QTest::newRow("sqlite") << taken;
    QTest::newRow("postgresql") << taken;
}

void TestTicketCommands::addWithEveryNextNumberTakenReportsTheKeyAndLosesNothing() {
    QFETCH(QString, refusal);
    // Opened before the numbers are taken. Had the list been read afterwards, it would know them
    // and skip past them without a refusal.
    auto form = openForm();
    // Twenty numbers from the clock's on are taken by another station after the list was read
    // (the list's own numbers are skipped): the add gives up and says why.
    for (int ms = 42; ms < 62; ++ms)
        db->addTicket(QStringLiteral("20251213080509%1").arg(ms, 3, 10, QLatin1Char('0')));
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QCOMPARE(dialogs.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Warning);
    QVERIFY2(dialogs.shown[0].text.contains(refusal), qPrintable(dialogs.shown[0].text));
    // Still the twenty rows stored above: the refused ticket left nothing behind in the table.
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan")),
             (QVariantList{QStringLiteral("20")}));
    // The refused row waits as a pending insert; with a free number it gets through.
    QCOMPARE(form->tickets().pendingCount(), 1);
    // The row must go back into edit before its number can be set. 062 is the first number past
    // the twenty taken ones.
    form->tickets().edit();
    form->tickets().setValue(QStringLiteral("票号"), Value(QStringLiteral("20251213080509062")));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan")),
             (QVariantList{QStringLiteral("21")}));
}

void TestTicketCommands::refreshShowsTheTicketAsStored() {
    db->addTicket(QStringLiteral("20251213070000001"),
                  {{QStringLiteral("备注"), QStringLiteral("旧")}});
    auto form = openForm();
    QAction *refresh = child<QAction>(form, "RefreshTicketAction");
    QCOMPARE(refresh->text(), QStringLiteral("刷新此磅单"));
    QVERIFY(child<QMenu>(form, "TicketMenu")->actions().contains(refresh));
    QVERIFY(type(*form, QStringLiteral("备注"), QStringLiteral("本站")));
    form->tickets().post();
    db->outside(QStringLiteral("UPDATE bangdan SET 备注 = '外' WHERE 票号 = '20251213070000001'"));
    const QString remark = QStringLiteral("备注");
    // Cancelled, the change waits; dropped, the stored ticket shows; saved, it is the stored one.
    dialogs.buttons = {Answer::Cancel, Answer::No};
    refresh->trigger();
    QCOMPARE(form->tickets().text(form->tickets().requireField(remark)), QStringLiteral("本站"));
    QCOMPARE(form->tickets().pendingCount(), 1);
    refresh->trigger();
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList(2, QStringLiteral("磅单 20251213070000001 已修改，是否保存？\n"
                                           "选“否”放弃修改，显示数据库中的磅单。")));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::QuestionCancel);
    QCOMPARE(form->tickets().text(form->tickets().requireField(remark)), QStringLiteral("外"));
    QCOMPARE(form->tickets().pendingCount(), 0);
    // Nothing unsaved: nothing asked.
    dialogs.clear();
    refresh->trigger();
    QVERIFY(dialogs.shown.empty());
    QVERIFY(type(*form, remark, QStringLiteral("本站")));
    dialogs.buttons = {Answer::Yes};
    refresh->trigger();
    QCOMPARE(form->tickets().text(form->tickets().requireField(remark)), QStringLiteral("本站"));
    QCOMPARE(db->outside(QStringLiteral("SELECT 备注 FROM bangdan")),
             QVariantList{QStringLiteral("本站")});
}

// Save passes over a closed list in silence, but an add has no row to show for itself, so it warns
// and stores nothing.
void TestTicketCommands::addOnAClosedListReportsIt() {
    auto form = openForm();
    form->tickets().close();
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Warning);
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan")),
             (QVariantList{QStringLiteral("0")}));
}

void TestTicketCommands::copyTakesTheStoredValues() {
    // The source fills fields that a copy takes over and also fields that it must leave empty, so
    // that both can be told apart in the result.
    db->addTicket(QStringLiteral("20251213070000001"),
                  {{QStringLiteral("客户"), QStringLiteral("甲公司")},
                   {QStringLiteral("车号"), QStringLiteral("豫A1")},
                   {QStringLiteral("品名"), QStringLiteral("煤")},
                   {QStringLiteral("规格"), QStringLiteral("块")},
                   {QStringLiteral("过磅员"), QStringLiteral("张三")},
                   {QStringLiteral("监磅员"), QStringLiteral("李四")},
                   {QStringLiteral("毛重"), 30},
                   {QStringLiteral("备注"), QStringLiteral("x")},
                   {QStringLiteral("净重"), 20}});
    auto form = openForm();
    type(*form, QStringLiteral("客户"), QStringLiteral("乙公司"));  // not saved
    // Answers the question about the unsaved customer. With No the edit is dropped, and the copy
    // is made from the stored 甲公司 and not from the typed 乙公司.
    dialogs.buttons = {Answer::No};
    child<QPushButton>(form, "Button12")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    // The list now shows the copy alone, although the source carries the same date.
    QCOMPARE(numbersShown(form->tickets()), QStringList{QStringLiteral("20251213080509042")});
    // Six fields are copied, and the four dashes stand for 毛重, 备注, 净重 and 大写, which stay null. The
    // weights are cast because PostgreSQL does not accept a number and '-' in one coalesce.
    QCOMPARE(db->outside(QStringLiteral(
                 "SELECT 客户||车号||品名||规格||过磅员||监磅员||coalesce(CAST(毛重 AS TEXT),'-')"
                 "||coalesce(备注,'-')||coalesce(CAST(净重 AS TEXT),'-')||coalesce(大写,'-') FROM "
                 "bangdan WHERE "
                 "票号='20251213080509042'")),
             (QVariantList{QStringLiteral("甲公司豫A1煤块张三李四----")}));
    // The unsaved edit of the source is gone with the reload.
    QCOMPARE(db->outside(QStringLiteral("SELECT 客户 FROM bangdan WHERE 票号='20251213070000001'")),
             (QVariantList{QStringLiteral("甲公司")}));
}

// Without a current ticket both commands end before they ask anything, so no answers are scripted.
void TestTicketCommands::copyAndDeleteOnAnEmptyListDoNothing() {
    auto form = openForm();
    child<QPushButton>(form, "Button12")->click();
    child<QPushButton>(form, "Button3")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan")),
             (QVariantList{QStringLiteral("0")}));
}

void TestTicketCommands::deleteAsksAndNoChangesNothing() {
    db->addTicket(QStringLiteral("20251213070000001"));
    db->addTicket(QStringLiteral("20251213070000002"));
    auto form = openForm();
    type(*form, QStringLiteral("备注"), QStringLiteral("改"));
    // The script holds one answer, and the count below confirms that one question was asked.
    dialogs.buttons = {Answer::No};
    child<QPushButton>(form, "Button3")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(dialogs.shown[0].text, QStringLiteral("你确认删除当前磅单信息吗？"));
    QCOMPARE(dialogs.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Question);
    QCOMPARE(form->tickets().rowCount(), 2);
    QVERIFY(form->tickets().isModified());  // the edit is still there
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan")),
             (QVariantList{QStringLiteral("2")}));

    // Read before the deletion, since afterwards another ticket is current. Which row is current
    // is left to the form, so the test does not assume a number.
    const QString current = form->tickets().value(QStringLiteral("票号")).asText();
    // The unsaved remark is still on the row and does not keep it from being deleted.
    dialogs.buttons = {Answer::Yes};
    child<QPushButton>(form, "Button3")->click();
    QCOMPARE(form->tickets().rowCount(), 1);
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 票号=?"), {current}),
             (QVariantList{QStringLiteral("0")}));
}

// clang-format off
void TestTicketCommands::search_data() {
    QTest::addColumn<int>("button");  // 5 plate, 6 customer, 7 number
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");  // ticket numbers, sorted

    // The whole table runs on both engines, because their LIKE differs and the form has to find
    // the same tickets on either.
    for (const char *e : testEngines) {
        QTest::addRow("%s: plate digits anywhere", e) << 5 << "6666" << QStringList{"20251201000000001", "20251201000000002"};
        // SQLite's LIKE ignores the case of ASCII letters while PostgreSQL's does not, yet z6 must
        // find 豫Z66666 on both.
        QTest::addRow("%s: plate letters any case", e) << 5 << "z6" << QStringList{"20251201000000001"};
        QTest::addRow("%s: customer one character", e) << 6 << "甲" << QStringList{"20251201000000001", "20251201000000003"};
        QTest::addRow("%s: quotation mark", e) << 6 << "O'Brien" << QStringList{"20251201000000004"};
        // A percent sign stands for any run of characters, an empty one included, so 甲公司 is found
        // as well as 甲乙公司.
        QTest::addRow("%s: percent keeps its meaning", e) << 6 << "甲%公司" << QStringList{"20251201000000001", "20251201000000003"};
        // An underscore needs exactly one character between 甲 and 公司, which leaves out 甲公司.
        QTest::addRow("%s: underscore is any one", e) << 6 << "甲_公司" << QStringList{"20251201000000003"};
        // The other three tickets have no plate, and LIKE on a null is not true even for a pattern
        // that takes any text.
        QTest::addRow("%s: empty text: every non-null", e) << 5 << "" << QStringList{"20251201000000001", "20251201000000002", "20251201000000003"};
        QTest::addRow("%s: nothing found", e) << 6 << "无此客户" << QStringList{};
        // This search looks anywhere in the number, so it also finds 20240101202512130, which the
        // list of the day leaves out.
        QTest::addRow("%s: number with the date", e) << 7 << "20251213" << QStringList{"20240101202512130", "20251213000000005"};
    }
}
// clang-format on

void TestTicketCommands::search() {
    QFETCH(int, button);
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    db->addTicket(QStringLiteral("20251201000000001"),
                  {{QStringLiteral("车号"), QStringLiteral("豫Z66666")},
                   {QStringLiteral("客户"), QStringLiteral("甲公司")}});
    db->addTicket(QStringLiteral("20251201000000002"),
                  {{QStringLiteral("车号"), QStringLiteral("鲁B16666")}});
    db->addTicket(QStringLiteral("20251201000000003"),
                  {{QStringLiteral("车号"), QStringLiteral("豫A12345")},
                   {QStringLiteral("客户"), QStringLiteral("甲乙公司")}});
    db->addTicket(QStringLiteral("20251201000000004"),
                  {{QStringLiteral("客户"), QStringLiteral("O'Brien Ltd")}});
    db->addTicket(QStringLiteral("20251213000000005"));
    db->addTicket(QStringLiteral("20240101202512130"));
    // None of the tickets gives the form anything to save on opening, so the input box is the
    // first dialog to appear.
    auto form = openForm();
    dialogs.inputs = {typed};
    QPushButton *buttons[] = {child<QPushButton>(form, "Button5"),
                              child<QPushButton>(form, "Button6"),
                              child<QPushButton>(form, "Button7")};
    // Buttons 5, 6 and 7 map to places 0, 1 and 2, and the prompts below use the same offset.
    buttons[button - 5]->click();

    QCOMPARE(dialogs.count(QStringLiteral("input")), 1);
    const auto &asked = dialogs.shown[0];
    QCOMPARE(asked.caption, QStringLiteral("输入"));
    const QStringList prompts{QStringLiteral("查询车号："), QStringLiteral("查询客户："),
                              QStringLiteral("查询票号：")};
    QCOMPARE(asked.text, prompts[button - 5]);
    // The number search offers the clock's date as its starting text, while the plate and customer
    // searches start empty.
    QCOMPARE(asked.initial, button == 7 ? QStringLiteral("20251213") : QString());
    QCOMPARE(dialogs.count(QStringLiteral("error")), 0);
    QCOMPARE(numbersShown(form->tickets()), found);
    // A search ends on the last ticket found. With none found there is no row to stand on, so the
    // check is left out.
    if (!found.isEmpty())
        QCOMPARE(form->tickets().currentRow(), found.size() - 1);
}

void TestTicketCommands::cancelledSearchKeepsTheList() {
    db->addTicket(QStringLiteral("20251213070000001"));
    auto form = openForm();
    type(*form, QStringLiteral("备注"), QStringLiteral("改"));
    child<QPushButton>(form, "Button5")->click();  // no scripted answer: cancelled
    // Cancelling the input box ends the search before the unsaved edit is touched or asked about.
    QVERIFY(form->tickets().isModified());
    QCOMPARE(form->tickets().text(form->tickets().requireField(QStringLiteral("备注"))),
             QStringLiteral("改"));
    // OK, then No to the question, drops the unsaved edit.
    dialogs.inputs = {QString()};
    dialogs.buttons = {Answer::No};
    child<QPushButton>(form, "Button6")->click();
    QVERIFY(!form->tickets().isModified());
    // Shows that No really dropped the remark and did not write it on the way.
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 备注 IS NOT NULL")),
             (QVariantList{QStringLiteral("0")}));
}

// clang-format off
void TestTicketCommands::unsavedWorkIsAskedAbout_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("edited");    // an unsaved remark in the list
    QTest::addColumn<Answer>("answer"); // to "磅单已修改，是否保存？"
    QTest::addColumn<bool>("failing");   // a trigger refuses the save
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("done");      // the command went on
    QTest::addColumn<QString>("stored"); // the remark in the database afterwards

    for (const char *e : testEngines) {
        QTest::addRow("%s: plate search, yes", e) << "车号查询" << true << Answer::Yes << false << true << true << "改";
        QTest::addRow("%s: customer search, no", e) << "客户查询" << true << Answer::No << false << true << true << "";
        QTest::addRow("%s: number search, cancel", e) << "票号查询" << true << Answer::Cancel << false << true << false << "";
        QTest::addRow("%s: copy, yes", e) << "复制磅单" << true << Answer::Yes << false << true << true << "改";
        QTest::addRow("%s: copy, cancel", e) << "复制磅单" << true << Answer::Cancel << false << true << false << "";
        QTest::addRow("%s: today, no", e) << "today" << true << Answer::No << false << true << true << "";
        QTest::addRow("%s: closing, yes", e) << "close" << true << Answer::Yes << false << true << true << "改";
        QTest::addRow("%s: closing, cancel", e) << "close" << true << Answer::Cancel << false << true << false << "";
        // Yes followed by a refused save counts as not done: the command stops, so that it cannot
        // throw away an edit that was not stored.
        QTest::addRow("%s: yes, save fails", e) << "车号查询" << true << Answer::Yes << true << true << false << "";
        QTest::addRow("%s: closing, save fails", e) << "close" << true << Answer::Yes << true << true << false << "";
        // Cancel is scripted as a trap. If the form asked although nothing had changed, this
        // answer would stop the command and the expected done would fail.
        QTest::addRow("%s: nothing changed", e) << "车号查询" << false << Answer::Cancel << false << false << true << "";
        QTest::addRow("%s: nothing changed, closing", e) << "close" << false << Answer::Cancel << false << false << true << "";
    }
}
// clang-format on

void TestTicketCommands::unsavedWorkIsAskedAbout() {
    QFETCH(QString, command);
    QFETCH(bool, edited);
    QFETCH(Answer, answer);
    QFETCH(bool, failing);
    QFETCH(bool, asked);
    QFETCH(bool, done);
    QFETCH(QString, stored);
    // Stored with capitals that fit: opening the list gives nothing to save.
    db->addTicket(QStringLiteral("20251213070000001"),
                  {{QStringLiteral("车号"), QStringLiteral("豫A1")},
                   {QStringLiteral("毛重"), 32.46},
                   {QStringLiteral("皮重"), 12.58},
                   {QStringLiteral("净重"), 19.88},
                   {QStringLiteral("大写"), QStringLiteral("壹拾玖点捌捌")}});
    if (failing)
        db->refuseTicketUpdates(QStringLiteral("disk says no"));
    auto form = openForm();
    if (edited)
        QVERIFY(type(*form, QStringLiteral("备注"), QStringLiteral("改")));
    dialogs.buttons = {answer};
    dialogs.inputs = {QStringLiteral("豫")};
    bool closed = false;
    if (command == QStringLiteral("车号查询"))
        child<QPushButton>(form, "Button5")->click();
    else if (command == QStringLiteral("客户查询"))
        child<QPushButton>(form, "Button6")->click();
    else if (command == QStringLiteral("票号查询"))
        child<QPushButton>(form, "Button7")->click();
    else if (command == QStringLiteral("复制磅单"))
        child<QPushButton>(form, "Button12")->click();
    else if (command == QStringLiteral("today"))
        form->ticketRegister().views().openToday();
    else
        closed = form->close();

    const QStringList questions = dialogs.texts(QStringLiteral("message"));
    QCOMPARE(questions.contains(QStringLiteral("磅单已修改，是否保存？")), asked);
    if (asked) {
        const auto question = std::find_if(dialogs.shown.begin(), dialogs.shown.end(),
                                           [](const auto &s) { return s.kind == "message"; });
        QCOMPARE(question->caption, QStringLiteral("提示"));
        QCOMPARE(question->style, MessageStyle::QuestionCancel);
    }
    QCOMPARE(questions.contains(QStringLiteral("disk says no")), failing);
    QCOMPARE(db->outside(QStringLiteral("SELECT coalesce(备注,'') FROM bangdan "
                                        "WHERE 票号='20251213070000001'")),
             (QVariantList{stored}));
    // A command that did not go on leaves the edit where it was.
    const QString remark =
        form->tickets().text(form->tickets().requireField(QStringLiteral("备注")));
    if (!done)
        QCOMPARE(remark, QStringLiteral("改"));
    if (command == QStringLiteral("close"))
        QCOMPARE(closed, done);
    else if (command == QStringLiteral("复制磅单"))
        QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan")),
                 (QVariantList{done ? QStringLiteral("2") : QStringLiteral("1")}));
    else if (done)
        QCOMPARE(remark, stored);
}

QTEST_MAIN(TestTicketCommands)
#include "tst_ticket_commands.moc"
