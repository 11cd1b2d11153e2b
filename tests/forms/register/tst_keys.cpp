#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "core/clock.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerkeys.h"
#include "forms/register/registerwindow.h"
#include "printcapture.h"
#include "scripteddialogs.h"
#include "scriptedfiles.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

const QString stored = QStringLiteral("20251213070000001");

// Closes whatever modal dialog a command opens, so that a key's command runs to its end.
class DialogCloser : public QObject {
public:
    // A modal dialog runs its own event loop inside the command, and this timer keeps firing
    // there. It repeats every 10 ms, so it also closes a second dialog that follows the first, as
    // well as an open popup menu.
    DialogCloser() {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [] {
            // Rejecting takes the cancel way out, so the command goes no further than it would for
            // a user who backs out.
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

}  // namespace

// Every command of the register window runs from the keyboard: the keys of the key table on
// the real window, the way in and out of the grid, and no key taken from the grid's editing.
class TestKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void eachKey_data();
    void eachKey();
    void noClashes();
    void shownInTooltipsAndMenus();
    void saveKeySaves();
    void deleteKeyOutsideTheEditorOnly();
    void focusLeavesTheGridAndComesBack_data();
    void focusLeavesTheGridAndComesBack();
    void menuBarKey();
    void helpWindowListsTheTable();

private:
    // Opens the window with recorders in place of the file dialogs and the browser, so a key that
    // leads there has no effect outside the test. Showing and activating it is only requested
    // here; tests that need the focus wait for the activation themselves.
    RegisterWindow &openForm() {
        form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->setFileChooser(&files);
        form->setBrowser(&browser);
        form->show();
        form->activateWindow();
        return *form;
    }
    DBGrid *grid() { return child<DBGrid>(form, "DBGrid1"); }
    // Sends the first key combination of the sequence to the target. A sequence of several
    // combinations would be cut to its first.
    static void press(QWidget *target, const QKeySequence &key) {
        const QKeyCombination combination = key[0];
        Qt::Key pressed = combination.key();
        // The keyboard sends Shift+Tab as Backtab.
        if (pressed == Qt::Key_Tab && (combination.keyboardModifiers() & Qt::ShiftModifier))
            pressed = Qt::Key_Backtab;
        QTest::keyClick(target, pressed, combination.keyboardModifiers());
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RegisterWindow> form;
    ScriptedDialogs dialogs;
    ScriptedFileChooser files;
    RecordingBrowser browser;
    Clock clock;
};

void TestKeys::init() {
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    files = ScriptedFileChooser();
    clock.setFixed(QDateTime(QDate(2025, 12, 13), QTime(9, 0, 0)));
    db->addTicket(stored, {{QStringLiteral("车号"), QStringLiteral("冀A12345")},
                           {QStringLiteral("毛重"), 30.5}});
}

// The form uses the database, so it has to be gone first.
void TestKeys::cleanup() {
    form.reset();
    db.reset();
}

void TestKeys::eachKey_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QKeySequence>("key");
    // One data row for each key, named after the key, so a failure tells which key it was.
    for (const RegisterKey &entry : registerKeys())
        QTest::newRow(qPrintable(entry.key.toString()))
            << QString::fromLatin1(entry.command) << entry.key;
}

void TestKeys::eachKey() {
    QFETCH(QString, command);
    QFETCH(QKeySequence, key);
    openForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // What the key runs: the button's click or the menu entry.
    std::unique_ptr<QSignalSpy> ran;
    // A command names either a push button or an action. Buttons are looked for first, and the spy
    // is attached to the signal that fits what was found.
    if (auto *button = form->findChild<QPushButton *>(command))
        ran = std::make_unique<QSignalSpy>(button, &QPushButton::clicked);
    else
        ran = std::make_unique<QSignalSpy>(child<QAction>(form, qPrintable(command)),
                                           &QAction::triggered);
    // The press starts from the grid, where the user normally works and where a key might be
    // swallowed by the grid itself.
    grid()->setFocus();
    QTRY_VERIFY(grid()->hasFocus());
    {
        // The closer has to exist before the press, which may not return until a dialog is closed.
        // It ends with the block, so it cannot close anything later.
        DialogCloser closer;
        press(grid(), key);
        // Exactly one run is expected: a key bound twice could give none or two.
        QTRY_COMPARE(ran->count(), 1);
    }
}

void TestKeys::noClashes() {
    QList<QKeySequence> taken;
    // The cell editor's own keys (Delete is the editor's while it is open, and the window's
    // only outside it: see deleteKeyOutsideTheEditorOnly).
    for (const auto standard :
         {QKeySequence::Undo, QKeySequence::Redo, QKeySequence::Cut, QKeySequence::Paste,
          QKeySequence::DeleteEndOfLine, QKeySequence::DeleteStartOfWord,
          QKeySequence::DeleteEndOfWord, QKeySequence::DeleteCompleteLine,
          QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
          QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord})
        taken << QKeySequence::keyBindings(standard);
    taken << DBGrid::ownKeys();
    QStringList seen;
    for (const RegisterKey &entry : registerKeys()) {
        QVERIFY2(!entry.key.isEmpty(), entry.command);
        QVERIFY2(!taken.contains(entry.key), qPrintable(entry.key.toString()));
        QVERIFY2(!seen.contains(entry.key.toString()), qPrintable(entry.key.toString()));
        seen << entry.key.toString();
    }
    // F2 edits a cell; F3 weighs on the register.
    QVERIFY(!seen.contains(QStringLiteral("F2")));
    QCOMPARE(registerKeyOf(QStringLiteral("WeighAction")), QKeySequence(Qt::Key_F3));
}

void TestKeys::shownInTooltipsAndMenus() {
    openForm();
    for (const RegisterKey &entry : registerKeys()) {
        const QString name = QString::fromLatin1(entry.command);
        const QString key = entry.key.toString(QKeySequence::NativeText);
        // Buttons show their key in the tooltip, after the caption and in the platform's own
        // notation. Actions carry it as their shortcut, which a menu displays by itself.
        if (auto *button = form->findChild<QPushButton *>(name)) {
            QVERIFY2(button->toolTip().startsWith(button->text()), qPrintable(name));
            QVERIFY2(button->toolTip().contains(key), qPrintable(button->toolTip()));
        } else {
            QCOMPARE(child<QAction>(form, entry.command)->shortcut(), entry.key);
        }
    }
    // The buttons keep their captions and places.
    QCOMPARE(child<QPushButton>(form, "Button1")->text(), QStringLiteral("增加磅单"));
    QCOMPARE(child<QPushButton>(form, "Button4")->geometry(), QRect(210, 6, 75, 25));
}

void TestKeys::saveKeySaves() {
    openForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QueryModel *model = grid()->queryModel();
    // The remark is only pending at this point; the check at the end reads the table, so it passes
    // only if the key saved it.
    QVERIFY(model->setData(model->index(0, model->columnOfField(QStringLiteral("备注"))),
                           QStringLiteral("钢筋")));
    grid()->setFocus();
    press(grid(), registerKeyOf(QStringLiteral("Button4")));
    QTRY_COMPARE(db->outside(QStringLiteral("select 备注 from bangdan")),
                 QVariantList{QStringLiteral("钢筋")});
}

void TestKeys::deleteKeyOutsideTheEditorOnly() {
    openForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QueryModel *model = grid()->queryModel();
    const QModelIndex remark = model->index(0, model->columnOfField(QStringLiteral("备注")));
    QVERIFY(model->setData(remark, QStringLiteral("钢筋")));
    // The remark's cell becomes the current one, so that the editor opens there and the ticket is
    // the one deleted later.
    grid()->setCurrentIndex(remark);
    grid()->setFocus();
    // In a cell's editor, Del deletes a character.
    grid()->edit(remark);
    QTRY_VERIFY(grid()->isTypingInCell());
    // While the cell is being edited the focus lies in its editor, not in the grid, so the keys
    // below go to the line edit.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // With the cursor at the start, Del removes 钢 and leaves 筋. No question may have appeared, or
    // the window would have taken the key as well.
    editor->setCursorPosition(0);
    QTest::keyClick(editor, Qt::Key_Delete);
    QCOMPARE(editor->text(), QStringLiteral("筋"));
    QVERIFY(dialogs.shown.empty());
    // Escape drops the edit and closes the editor; only then does Del belong to the window again.
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!grid()->isTypingInCell());
    // Outside it, Del asks and deletes the ticket.
    dialogs.buttons.push_back(Answer::Yes);
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Delete);
    QTRY_COMPARE(form->tickets().rowCount(), 0);
    // One question was asked in all, although the ticket still had an unsaved remark.
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("你确认删除当前磅单信息吗？")});
}

void TestKeys::focusLeavesTheGridAndComesBack_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("button");
    // The two keys enter the buttons from opposite ends: forward lands on Button1, backward on
    // Button13.
    QTest::newRow("Ctrl+Tab") << "ButtonsFocusAction"
                              << "Button1";
    QTest::newRow("Ctrl+Shift+Tab") << "ButtonsFocusBackAction"
                                    << "Button13";
}

void TestKeys::focusLeavesTheGridAndComesBack() {
    QFETCH(QString, command);
    QFETCH(QString, button);
    openForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    const QKeySequence key = registerKeyOf(command);
    grid()->setFocus();
    QTRY_VERIFY(grid()->hasFocus());
    // The cell is noted before the focus leaves, to be compared once it is back.
    const QModelIndex before = grid()->currentIndex();
    press(grid(), key);
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(child<QPushButton>(form, qPrintable(button))));
    // The same key brings the focus back to the grid, on the cell it left.
    press(QApplication::focusWidget(), key);
    QTRY_VERIFY(grid()->hasFocus());
    QCOMPARE(grid()->currentIndex(), before);
}

void TestKeys::menuBarKey() {
    openForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    auto *menuBar = child<QMenuBar>(form, "MainMenu");
    grid()->setFocus();
    press(grid(), registerKeyOf(QStringLiteral("MenuBarAction")));
    // The key puts the first menu in the bar into use. A menu that opened with it is closed below,
    // so that it does not outlive the test.
    QTRY_COMPARE(menuBar->activeAction(), menuBar->actions().first());
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

void TestKeys::helpWindowListsTheTable() {
    openForm();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QStringList listed;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("快捷键"));
        auto *table = child<QTableWidget>(dialog, "KeysTable");
        for (int row = 0; row < table->rowCount(); ++row)
            listed << table->item(row, 0)->text() + u' ' +
                          (table->item(row, 1) ? table->item(row, 1)->text() : QString());
        dialog->reject();
    });
    child<QAction>(form, "KeysAction")->trigger();
    QStringList expected;
    for (const RegisterKey &entry : registerKeys())
        expected << entry.key.toString(QKeySequence::NativeText) + u' ' + entry.caption;
    // The register's own keys first, under its heading; then every window it opens.
    QCOMPARE(listed.first(), QStringLiteral("磅单信息 "));
    QCOMPARE(listed.mid(1, expected.size()), expected);
    QStringList windows;
    for (const QString &row : listed)
        if (row.endsWith(u' '))
            windows << row.trimmed();
    QCOMPARE(windows, (QStringList{QStringLiteral("磅单信息"), QStringLiteral("预览磅单"),
                                   QStringLiteral("输入信息"), QStringLiteral("车辆档案"),
                                   QStringLiteral("统计")}));
    QVERIFY(listed.contains(QStringLiteral("Esc 回到磅单信息，选中刚打印的磅单")));
    QVERIFY(listed.contains(QStringLiteral("Ctrl+S 保存信息")));
    QVERIFY(listed.contains(QStringLiteral("Ctrl+PgDown 下一个统计表")));
}

QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
