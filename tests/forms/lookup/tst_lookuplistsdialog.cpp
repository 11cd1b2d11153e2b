/*
 * Drives the lookup list dialog as a user would, by picking a category, clicking buttons and
 * typing into grid cells, then checks the form's dataset, the scripted message boxes and the xinxi
 * table. Before each test, init() builds a new database with three entries and empties the dialog
 * script; each test then opens its own window, so nothing carries over. An answer to a question
 * box has to be in dialogs.buttons before the click that asks. Stored rows are read back with
 * db->outside() rather than through the form, so those checks show what reached the table and not
 * what is merely pending.
 */
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "forms/common/dbgrid.h"
#include "forms/lookup/lookuplistsdialog.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

class TestLookupListsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void opensWithCustomerLoaded();
    void choosingTheShownCategoryLoadsIt();
    void addGivesAnIdAndStoresAnEmptyEntry();
    void savedEntriesReachThePickListInNameOrder();
    void switchingCategoryDropsUnsavedText();
    void deleteAsksAndNoChangesNothing();
    void addOrSaveBeforeLoadingShowsTheError();
    void rowStartedInTheGridTakesTheCategory();
    void tooLongEntryIsRefused();
    void failedSaveKeepsChangesPending();
    void missingTableIsReported();

private:
    // Acts out a user's pick. QComboBox emits activated only for a choice made by the user, so
    // setting the text in code is not enough and the signal is emitted by hand, with the index the
    // text led to.
    void choose(LookupListsDialog &form, const QString &category) {
        child<QComboBox>(form, "ComboBox1")->setCurrentText(category);
        Q_EMIT child<QComboBox>(form, "ComboBox1")
            ->activated(child<QComboBox>(form, "ComboBox1")->currentIndex());
    }
    // Writes to column 2, the name, in the dataset's current row through the grid's model, as an
    // edited cell would. The result is that of setData, so false means the text was refused. The
    // text stays pending until it is saved.
    bool typeName(LookupListsDialog &form, const QString &text) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->setData(model->index(form.entries().currentRow(), 2), text);
    }

    std::unique_ptr<TestDatabase> db;
    // The open form reports to this same object, so a test can read shown and refill buttons while
    // the form is alive.
    ScriptedDialogs dialogs;
};

// The entries get the ids 1 (乙), 2 (豫A1) and 3 (甲) in insertion order, and later tests count on
// this: ID=1 is 乙, and the next entry added gets 4. Two rows belong to 客户, with one of 车号 between
// them.
void TestLookupListsDialog::init() {
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    db->outside(QStringLiteral(
        "INSERT INTO xinxi (分类, 名称) VALUES ('客户', '乙'), ('车号', '豫A1'), ('客户', '甲')"));
}

void TestLookupListsDialog::opensWithCustomerLoaded() {
    LookupListsDialog form(db->database(), dialogs);
    QCOMPARE(form.windowTitle(), QStringLiteral("输入"));
    QCOMPARE(child<QComboBox>(form, "ComboBox1")->currentText(), QStringLiteral("客户"));
    QCOMPARE(child<QComboBox>(form, "ComboBox1")->count(), 6);
    QVERIFY(!child<QComboBox>(form, "ComboBox1")->isEditable());
    QVERIFY(form.entries().isActive());
    // Two of the three stored entries: the row of 车号 must be filtered out.
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->model()->rowCount(), 2);
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->model()->headerData(0, Qt::Horizontal).toString(),
             QStringLiteral("id"));

    // The buttons first, then the grid, then the category box; "增加" has the focus.
    form.show();
    // A focus widget is reported only for the active window, so the focus check has to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), child<QPushButton>(form, "Button1"));
    const QList<QWidget *> stops{
        child<QPushButton>(form, "Button1"), child<QPushButton>(form, "Button3"),
        child<QPushButton>(form, "Button2"), child<DBGrid>(form, "DBGrid1"),
        child<QComboBox>(form, "ComboBox1")};
    // The focus chain is a ring that also holds other widgets of the form. The walk starts at
    // Button1 and notes only the five stops, each once, so their relative order can be compared
    // whatever lies between them.
    QList<QWidget *> order;
    for (QWidget *w = child<QPushButton>(form, "Button1"); order.size() < stops.size();
         w = w->nextInFocusChain())
        if (stops.contains(w) && !order.contains(w))
            order << w;
    QCOMPARE(order, stops);

    // "增加" works at once.
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    // The new row is in the table without a click on Button2. It has no name yet, which is how the
    // query finds it, and it carries the category that was showing when the form opened.
    QCOMPARE(db->outside(QStringLiteral("SELECT 分类 FROM xinxi WHERE 名称 IS NULL")),
             (QVariantList{QStringLiteral("客户")}));
}

void TestLookupListsDialog::choosingTheShownCategoryLoadsIt() {
    LookupListsDialog form(db->database(), dialogs);
    // 客户 is already the current item, so the index does not change here. A form that listened to
    // index changes alone would miss this pick.
    choose(form, QStringLiteral("客户"));
    QCOMPARE(form.entries().rowCount(), 2);
    QCOMPARE(child<DBGrid>(form, "DBGrid1")
                 ->model()
                 ->data(child<DBGrid>(form, "DBGrid1")->model()->index(0, 2))
                 .toString(),
             QStringLiteral("乙"));
    QCOMPARE(form.entries().currentRow(), 0);
}

void TestLookupListsDialog::addGivesAnIdAndStoresAnEmptyEntry() {
    LookupListsDialog form(db->database(), dialogs);
    choose(form, QStringLiteral("品名"));
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    QCOMPARE(form.entries().rowCount(), 1);
    // Three entries were seeded, so the new one is number 4, and it is known as soon as the row is
    // added.
    QCOMPARE(form.entries().value(QStringLiteral("ID")).asInteger(), 4);
    QCOMPARE(child<DBGrid>(form, "DBGrid1")
                 ->model()
                 ->data(child<DBGrid>(form, "DBGrid1")->model()->index(0, 0))
                 .toString(),
             QStringLiteral("4"));
    // In SQL, joining text with NULL gives NULL, so coalesce turns the missing name into the word
    // NULL to keep the category visible in the result.
    QCOMPARE(db->outside(QStringLiteral(
                 "SELECT 分类 || '|' || coalesce(名称, 'NULL') FROM xinxi WHERE ID=4")),
             (QVariantList{QStringLiteral("品名|NULL")}));
}

void TestLookupListsDialog::savedEntriesReachThePickListInNameOrder() {
    Clock clock;
    RegisterWindow main(db->database(), dialogs, clock);
    bool driven = false;
    // The click on the main window's Button2 below does not return until the modal dialog closes.
    // The steps are therefore queued first and run inside the dialog's own event loop. A QVERIFY
    // that fails in the lambda leaves only the lambda, which is why driven is checked afterwards.
    QTimer::singleShot(0, this, [&] {
        auto *form = qobject_cast<LookupListsDialog *>(QApplication::activeModalWidget());
        QVERIFY(form);
        choose(*form, QStringLiteral("品名"));
        child<QPushButton>(form, "Button1")->click();
        typeName(*form, QStringLiteral("水泥"));
        child<QPushButton>(form, "Button1")->click();
        typeName(*form, QStringLiteral("煤炭"));
        child<QPushButton>(form, "Button2")->click();
        // Goes to the last entry, which is already saved, so that the text typed next is a pending
        // change to an existing row.
        form->entries().last();
        typeName(*form, QStringLiteral("丢失"));  // not saved: lost when the dialog closes
        form->reject();
        driven = true;
    });
    child<QPushButton>(main, "Button2")->click();
    QVERIFY(driven);
    // The order is by code point: 水 (U+6C34) comes before 煤 (U+7164), and 乙 (U+4E59) before 甲
    // (U+7532). Ordering by pronunciation would turn both pairs round. The unsaved 丢失 must not
    // appear.
    QCOMPARE(child<DBGrid>(main, "DBGrid1")->pickList(QStringLiteral("品名")),
             (QStringList{QStringLiteral("水泥"), QStringLiteral("煤炭")}));
    QCOMPARE(child<DBGrid>(main, "DBGrid1")->pickList(QStringLiteral("客户")),
             (QStringList{QStringLiteral("乙"), QStringLiteral("甲")}));
}

void TestLookupListsDialog::switchingCategoryDropsUnsavedText() {
    LookupListsDialog form(db->database(), dialogs);
    choose(form, QStringLiteral("客户"));
    // Changes the first row, 乙, and leaves the change pending while the category is switched away
    // and back.
    typeName(form, QStringLiteral("改了"));
    choose(form, QStringLiteral("车号"));
    choose(form, QStringLiteral("客户"));
    // Saving after the return would write the typed text if it were still pending, so the
    // unchanged names prove it was dropped on the switch.
    child<QPushButton>(form, "Button2")->click();
    QCOMPARE(db->outside(QStringLiteral("SELECT 名称 FROM xinxi WHERE 分类='客户' ORDER BY ID")),
             (QVariantList{QStringLiteral("乙"), QStringLiteral("甲")}));
}

void TestLookupListsDialog::deleteAsksAndNoChangesNothing() {
    LookupListsDialog form(db->database(), dialogs);
    choose(form, QStringLiteral("客户"));
    dialogs.buttons = {Answer::No};
    child<QPushButton>(form, "Button3")->click();
    // The question is the first entry in shown, as nothing else has been reported since init().
    QCOMPARE(dialogs.shown.at(0).text, QStringLiteral("你确认删除当前信息吗？"));
    QCOMPARE(dialogs.shown.at(0).caption, QStringLiteral("提示"));
    QCOMPARE(dialogs.shown.at(0).style, MessageStyle::Question);
    QCOMPARE(form.entries().rowCount(), 2);
    dialogs.buttons = {Answer::Yes};
    child<QPushButton>(form, "Button3")->click();
    // The first row, 乙, was current and goes. The table is checked without a click on Button2, so
    // a confirmed delete is stored at once.
    QCOMPARE(form.entries().rowCount(), 1);
    QCOMPARE(db->outside(QStringLiteral("SELECT 名称 FROM xinxi WHERE 分类='客户'")),
             (QVariantList{QStringLiteral("甲")}));
}

void TestLookupListsDialog::addOrSaveBeforeLoadingShowsTheError() {
    LookupListsDialog form(db->database(), dialogs);
    form.entries().close();  // as when loading failed
    child<QPushButton>(form, "Button1")->click();
    child<QPushButton>(form, "Button2")->click();
    // Neither click may pass silently. Adding gives a warning and saving gives an error, in the
    // order of the clicks, under the same caption and with the same hint that the data is not
    // open.
    QCOMPARE(dialogs.count(QStringLiteral("message")), 2);
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Warning);
    QCOMPARE(dialogs.shown[1].style, MessageStyle::Error);
    for (const auto &shown : dialogs.shown) {
        QCOMPARE(shown.caption, QStringLiteral("错误"));
        QVERIFY(shown.text.contains(QStringLiteral("未打开")));
    }
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM xinxi")),
             (QVariantList{QStringLiteral("3")}));
}

void TestLookupListsDialog::rowStartedInTheGridTakesTheCategory() {
    LookupListsDialog form(db->database(), dialogs);
    choose(form, QStringLiteral("规格"));
    // Starts the row from the grid instead of with Button1, so the category has to be filled in on
    // this path as well; only the name is typed here.
    child<DBGrid>(form, "DBGrid1")->insertRow();
    typeName(form, QStringLiteral("一级"));
    child<QPushButton>(form, "Button2")->click();
    QCOMPARE(db->outside(QStringLiteral("SELECT 分类 FROM xinxi WHERE 名称='一级'")),
             (QVariantList{QStringLiteral("规格")}));
}

void TestLookupListsDialog::tooLongEntryIsRefused() {
    LookupListsDialog form(db->database(), dialogs);
    choose(form, QStringLiteral("客户"));
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->fieldMaxLength(2), 50);
    // The limit counts characters, not bytes: 51 are refused with one error box, while 50 pass
    // although each of them takes three bytes in UTF-8.
    QVERIFY(!typeName(form, QString(51, u'长')));
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    QVERIFY(typeName(form, QString(50, u'长')));
}

void TestLookupListsDialog::failedSaveKeepsChangesPending() {
    // The trigger makes the database itself refuse one particular name. ABORT undoes only that
    // update, and its text is what the message box must show.
    db->outside(
        QStringLiteral("CREATE TRIGGER t BEFORE UPDATE ON xinxi WHEN new.名称='坏' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    LookupListsDialog form(db->database(), dialogs);
    choose(form, QStringLiteral("客户"));
    typeName(form, QStringLiteral("坏"));
    child<QPushButton>(form, "Button2")->click();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QCOMPARE(dialogs.shown[0].text, QStringLiteral("refused"));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Error);
    // The refused row keeps its change, so the user can correct it. Typing again replaces the
    // value in the same row, and one more save brings the count from 1 to 0.
    QCOMPARE(form.entries().pendingCount(), 1);
    typeName(form, QStringLiteral("好"));
    child<QPushButton>(form, "Button2")->click();
    QCOMPARE(form.entries().pendingCount(), 0);
    QCOMPARE(db->outside(QStringLiteral("SELECT 名称 FROM xinxi WHERE ID=1")),
             (QVariantList{QStringLiteral("好")}));
}

void TestLookupListsDialog::missingTableIsReported() {
    // The table has to go before the form is built, because the form loads a category while it is
    // being constructed. That load gives the first error, and the pick below gives the second.
    db->outside(QStringLiteral("DROP TABLE xinxi"));
    LookupListsDialog form(db->database(), dialogs);
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    choose(form, QStringLiteral("客户"));
    QCOMPARE(dialogs.count(QStringLiteral("error")), 2);
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("no such table: xinxi")));
    // After a failed load the grid still has a model, with no rows.
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->model()->rowCount(), 0);
}

QTEST_MAIN(TestLookupListsDialog)
#include "tst_lookuplistsdialog.moc"
