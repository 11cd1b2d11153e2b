#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "core/clock.h"
#include "forms/common/dbgrid.h"
#include "forms/lookup/lookuplistsdialog.h"
#include "forms/lookup/lookuplistskeys.h"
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
    void focusLeavesTheGridAndComesBack_data();
    void focusLeavesTheGridAndComesBack();
    void saveKeyStoresTheEntry_data();
    void saveKeyStoresTheEntry();
    void buttonKeysClickTheirButtons_data();
    void buttonKeysClickTheirButtons();
    void keysAreListedAndLeaveTheGridItsOwn();
    void closingWithNothingUnsavedAsksNothing_data();
    void closingWithNothingUnsavedAsksNothing();
    void escapeUndoesTheTypingFirst_data();
    void escapeUndoesTheTypingFirst();
    void closingWithAnUnsavedEntryAsks_data();
    void closingWithAnUnsavedEntryAsks();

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

    // Shows the dialog and puts the focus in its grid on the 名称 cell of `row`, so that keys
    // reach it as the operator's do.
    [[nodiscard]] static bool showWithFocusInGrid(LookupListsDialog &form, int row) {
        form.show();
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        auto *grid = child<DBGrid>(form, "DBGrid1");
        grid->setCurrentIndex(grid->model()->index(row, 2));
        grid->setFocus();
        return QTest::qWaitFor([grid] { return grid->hasFocus(); });
    }
    // A key pressed on whatever has the focus.
    static void press(const QKeySequence &key) {
        const QKeyCombination combination = key[0];
        Qt::Key pressed = combination.key();
        // The keyboard sends Shift+Tab as Backtab.
        if (pressed == Qt::Key_Tab && (combination.keyboardModifiers() & Qt::ShiftModifier))
            pressed = Qt::Key_Backtab;
        QTest::keyClick(QApplication::focusWidget(), pressed, combination.keyboardModifiers());
    }
    // Typed on whatever has the focus: in the grid the first key opens the cell's editor.
    static void type(const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(QApplication::focusWidget(), *c);
    }
    static QKeySequence keyOf(const char *command) {
        return windowKeyOf(lookupListsKeys(), QLatin1String(command));
    }
    QVariantList storedCategoryOf(const QString &name) const {
        return db->outside(QStringLiteral("SELECT 分类 FROM xinxi WHERE 名称=?"), {name});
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
    QTimer::singleShot(0, this, [&] {
        auto *form = qobject_cast<LookupListsDialog *>(QApplication::activeModalWidget());
        QVERIFY(form);
        choose(*form, QStringLiteral("品名"));
        child<QPushButton>(form, "Button1")->click();
        typeName(*form, QStringLiteral("水泥"));
        child<QPushButton>(form, "Button1")->click();
        typeName(*form, QStringLiteral("煤炭"));
        child<QPushButton>(form, "Button2")->click();
        form->entries().last();
        typeName(*form, QStringLiteral("丢失"));  // not saved: dropped on No when the dialog closes
        dialogs.buttons = {Answer::No};
        form->reject();
        driven = true;
    });
    child<QPushButton>(main, "Button2")->click();
    QVERIFY(driven);
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("信息已修改，是否保存？")});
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

void TestLookupListsDialog::focusLeavesTheGridAndComesBack_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("control");
    QTest::newRow("Ctrl+Tab") << keyOf("ControlsFocusAction") << "Button1";
    QTest::newRow("Ctrl+Shift+Tab") << keyOf("ControlsFocusBackAction") << "ComboBox1";
}

void TestLookupListsDialog::focusLeavesTheGridAndComesBack() {
    QFETCH(QKeySequence, key);
    QFETCH(QString, control);
    LookupListsDialog form(db->database(), dialogs);
    QVERIFY(showWithFocusInGrid(form, 1));
    auto *grid = child<DBGrid>(form, "DBGrid1");
    const QModelIndex left = grid->currentIndex();
    press(key);
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(child<QWidget>(form, qPrintable(control))));
    // The same key brings the focus back to the grid, on the cell it left.
    press(key);
    QTRY_VERIFY(grid->hasFocus());
    QCOMPARE(grid->currentIndex(), left);
    // Tab still moves between the grid's cells.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    press(QKeySequence(Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid));
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 1));
    press(QKeySequence(Qt::SHIFT | Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid));
    QCOMPARE(grid->currentIndex(), grid->model()->index(1, 0));
    QVERIFY(dialogs.shown.empty());
}

void TestLookupListsDialog::saveKeyStoresTheEntry_data() {
    QTest::addColumn<bool>("editorOpen");
    QTest::newRow("typed and entered") << false;
    QTest::newRow("still in the cell's editor") << true;
}

void TestLookupListsDialog::saveKeyStoresTheEntry() {
    QFETCH(bool, editorOpen);
    LookupListsDialog form(db->database(), dialogs);
    QVERIFY(showWithFocusInGrid(form, 1));
    auto *grid = child<DBGrid>(form, "DBGrid1");
    press(QKeySequence(Qt::Key_Insert));
    QTRY_COMPARE(form.entries().state(), Query::State::Insert);
    type("Sand");
    QTRY_VERIFY(grid->isTypingInCell());
    if (!editorOpen) {
        press(QKeySequence(Qt::Key_Return));
        QTRY_VERIFY(!grid->isTypingInCell());
    }
    press(keyOf("Button2"));
    QTRY_COMPARE(storedCategoryOf(QStringLiteral("Sand")), QVariantList{QStringLiteral("客户")});
    QCOMPARE(form.entries().pendingCount(), 0);
    QVERIFY(!form.entries().isEditing());
    QVERIFY(dialogs.shown.empty());
    // The key is no way out of the grid.
    QVERIFY(grid->hasFocus());
}

void TestLookupListsDialog::buttonKeysClickTheirButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QKeySequence>("key");
    for (const WindowKey &entry : lookupListsKeys())
        if (entry.command && QByteArray(entry.command).startsWith("Button"))
            QTest::newRow(qPrintable(entry.key.toString()))
                << QString::fromLatin1(entry.command) << entry.key;
}

void TestLookupListsDialog::buttonKeysClickTheirButtons() {
    QFETCH(QString, button);
    QFETCH(QKeySequence, key);
    LookupListsDialog form(db->database(), dialogs);
    auto *pressed = child<QPushButton>(form, qPrintable(button));
    QCOMPARE(pressed->toolTip(), QStringLiteral("%1 (%2)").arg(
                                     pressed->text(), key.toString(QKeySequence::NativeText)));
    QVERIFY(showWithFocusInGrid(form, 0));
    QSignalSpy clicked(pressed, &QPushButton::clicked);
    press(key);
    QTRY_COMPARE(clicked.count(), 1);
}

void TestLookupListsDialog::keysAreListedAndLeaveTheGridItsOwn() {
    QList<QKeySequence> taken = DBGrid::ownKeys();
    // The cell editor's own keys, Del aside: it is the editor's while the editor is open and
    // the dialog's only outside it.
    for (const auto standard :
         {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Paste,
          QKeySequence::DeleteEndOfLine, QKeySequence::DeleteStartOfWord,
          QKeySequence::DeleteEndOfWord, QKeySequence::DeleteCompleteLine,
          QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
          QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord})
        taken << QKeySequence::keyBindings(standard);
    QStringList seen;
    for (const WindowKey &entry : lookupListsKeys()) {
        QVERIFY(!entry.key.isEmpty());
        QVERIFY(!entry.caption.isEmpty());
        QVERIFY2(!seen.contains(entry.key.toString()), qPrintable(entry.key.toString()));
        seen << entry.key.toString();
        // A shortcut of the dialog's would take its key from the grid.
        if (entry.command)
            QVERIFY2(!taken.contains(entry.key), qPrintable(entry.key.toString()));
    }
    QCOMPARE(keyOf("Button2"), QKeySequence(Qt::CTRL | Qt::Key_S));
    QVERIFY(seen.contains(QStringLiteral("Esc")));
}

void TestLookupListsDialog::closingWithNothingUnsavedAsksNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Esc in the grid") << "grid";
    QTest::newRow("Esc on a button") << "button";
    QTest::newRow("title bar") << "close";
}

void TestLookupListsDialog::closingWithNothingUnsavedAsksNothing() {
    QFETCH(QString, how);
    LookupListsDialog form(db->database(), dialogs);
    QVERIFY(showWithFocusInGrid(form, 0));
    if (how == QStringLiteral("close")) {
        form.close();
    } else {
        if (how == QStringLiteral("button")) {
            press(keyOf("ControlsFocusAction"));
            QTRY_COMPARE(QApplication::focusWidget(),
                         static_cast<QWidget *>(child<QPushButton>(form, "Button1")));
        }
        press(QKeySequence(Qt::Key_Escape));
    }
    QTRY_VERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(dialogs.shown.empty());
}

void TestLookupListsDialog::escapeUndoesTheTypingFirst_data() {
    QTest::addColumn<bool>("entered");
    QTest::newRow("text in the cell's editor") << false;
    QTest::newRow("an entry in edit") << true;
}

void TestLookupListsDialog::escapeUndoesTheTypingFirst() {
    QFETCH(bool, entered);
    LookupListsDialog form(db->database(), dialogs);
    QVERIFY(showWithFocusInGrid(form, 0));
    auto *grid = child<DBGrid>(form, "DBGrid1");
    type("Sand");
    QTRY_VERIFY(grid->isTypingInCell());
    if (entered) {
        press(QKeySequence(Qt::Key_Return));
        QTRY_VERIFY(form.entries().isModified());
    }
    // The first Esc undoes the typing, the editor's or the entry's, and the dialog stays.
    press(QKeySequence(Qt::Key_Escape));
    QTRY_VERIFY(!grid->isTypingInCell());
    QVERIFY(!form.entries().isEditing());
    QVERIFY(form.isVisible());
    QCOMPARE(grid->model()->index(0, 2).data().toString(), QStringLiteral("乙"));
    // Nothing is left to save: the second closes without a question.
    press(QKeySequence(Qt::Key_Escape));
    QTRY_VERIFY(!form.isVisible());
    QVERIFY(dialogs.shown.empty());
    QCOMPARE(storedCategoryOf(QStringLiteral("Sand")), QVariantList());
}

// clang-format off
void TestLookupListsDialog::closingWithAnUnsavedEntryAsks_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<Answer>("answer");   // to "信息已修改，是否保存？"
    QTest::addColumn<bool>("failing");    // the database refuses the entry
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("open");       // the dialog afterwards

    // "editor": the text still in the cell's editor, the dialog closed from its title bar.
    // "edit": the entry in edit, Esc pressed on a button. "posted": the entry posted by moving
    // to another row, Esc pressed in the grid.
    for (const char *how : {"editor", "edit", "posted"}) {
        QTest::addRow("%s, yes", how) << how << Answer::Yes << false << true << false;
        QTest::addRow("%s, no", how) << how << Answer::No << false << false << false;
        QTest::addRow("%s, cancel", how) << how << Answer::Cancel << false << false << true;
        QTest::addRow("%s, yes, save fails", how) << how << Answer::Yes << true << false << true;
    }
}
// clang-format on

void TestLookupListsDialog::closingWithAnUnsavedEntryAsks() {
    QFETCH(QString, how);
    QFETCH(Answer, answer);
    QFETCH(bool, failing);
    QFETCH(bool, stored);
    QFETCH(bool, open);
    if (failing)
        db->outside(
            QStringLiteral("CREATE TRIGGER t BEFORE INSERT ON xinxi WHEN new.名称='Sand' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    LookupListsDialog form(db->database(), dialogs);
    QVERIFY(showWithFocusInGrid(form, 1));
    auto *grid = child<DBGrid>(form, "DBGrid1");
    press(QKeySequence(Qt::Key_Insert));
    QTRY_COMPARE(form.entries().state(), Query::State::Insert);
    type("Sand");
    QTRY_VERIFY(grid->isTypingInCell());

    dialogs.buttons = {answer};
    if (how == QStringLiteral("editor")) {
        form.close();
    } else if (how == QStringLiteral("edit")) {
        press(keyOf("ControlsFocusAction"));
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget *>(child<QPushButton>(form, "Button1")));
        QVERIFY(form.entries().isEditing());
        press(QKeySequence(Qt::Key_Escape));
    } else {
        press(QKeySequence(Qt::Key_Return));
        press(QKeySequence(Qt::Key_Up));
        QTRY_VERIFY(form.entries().hasPendingChanges());
        QVERIFY(!form.entries().isEditing());
        press(QKeySequence(Qt::Key_Escape));
    }

    QTRY_VERIFY(!dialogs.shown.empty());
    QCOMPARE(dialogs.shown[0].text, QStringLiteral("信息已修改，是否保存？"));
    QCOMPARE(dialogs.shown[0].caption, QStringLiteral("提示"));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::QuestionCancel);
    QCOMPARE(form.isVisible(), open);
    QCOMPARE(storedCategoryOf(QStringLiteral("Sand")),
             stored ? QVariantList{QStringLiteral("客户")} : QVariantList());
    if (failing)
        QCOMPARE(dialogs.texts(QStringLiteral("message")).value(1), QStringLiteral("refused"));
    else
        QCOMPARE(dialogs.shown.size(), std::size_t(1));
    // Kept open, the dialog still holds the text; closed on No, it holds the stored entries.
    const QModelIndexList shown =
        grid->model()->match(grid->model()->index(0, 2), Qt::DisplayRole, QStringLiteral("Sand"));
    QCOMPARE(shown.size(), open || stored ? 1 : 0);
    QCOMPARE(form.entries().pendingCount() > 0 || form.entries().isModified(), open);
}

QTEST_MAIN(TestLookupListsDialog)
#include "tst_lookuplistsdialog.moc"
