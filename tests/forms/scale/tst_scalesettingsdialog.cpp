#include <QCheckBox>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

#include "core/scale/scalesettings.h"
#include "data/errors.h"
#include "forms/common/dbcontrols.h"
#include "forms/scale/scalesettingsdialog.h"
#include "forms/scale/scaletestdialog.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

// Replaces a field's text by simulated typing instead of setText(), because setText() emits no
// textEdited and passes by the handling of single keys. Selecting everything first lets one
// Backspace clear the old text; on an empty field it does nothing. Characters the field refuses
// are simply missing afterwards, so a caller that types such characters has to compare the text
// itself.
void retype(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(edit, char(c.unicode()));
        } else {
            // Chinese comes through the input method.
            QInputMethodEvent typed;
            // A key click takes a plain char, which can't hold a character such as 斤; the commit
            // string delivers it as finished input.
            typed.setCommitString(c);
            QCoreApplication::sendEvent(edit, &typed);
        }
    }
}

// Reads seven columns of the row with the lowest rowid, through the other connection, in the same
// order as shown() and initialRow, so that the three lists can be compared directly. Adding a
// column means changing all three.
QStringList firstRow(TestDatabase &db) {
    QStringList row;
    for (const char *column :
         {"端口", "波特率", "载波位", "停止位", "校验位", "型号代码", "单位"}) {
        // The column name is put into the SQL text with arg(), as a name can't be a bound value;
        // hence one query per column.
        const QVariantList v =
            db.outside(QStringLiteral("select %1 from tongxun order by rowid limit 1")
                           .arg(QString::fromUtf8(column)));
        // A table without rows gives "<no row>", while a NULL in an existing row gives an empty
        // string, so the two can be told apart.
        row << (v.isEmpty() ? QStringLiteral("<no row>") : v.first().toString());
    }
    return row;
}

// Collects what the form displays, in the column order of firstRow(). The model list is asked for
// value(), the bare code such as "1", because its text also carries a name after the code and
// would never equal the stored column.
QStringList shown(ScaleSettingsDialog &form) {
    return {child<DBEdit>(form, "DBEdit1")->text(),
            child<DBEdit>(form, "DBEdit2")->text(),
            child<DBEdit>(form, "DBEdit3")->text(),
            child<DBEdit>(form, "DBEdit4")->text(),
            child<DBEdit>(form, "DBEdit5")->text(),
            child<DBListComboBox>(form, "DBComboBox2")->value(),
            child<DBComboBox>(form, "DBComboBox1")->currentText()};
}

// Picks the item of a model code from the list with the keyboard, as an operator would.
void pickModel(ScaleSettingsDialog &form, int code) {
    auto *box = child<DBListComboBox>(form, "DBComboBox2");
    // The item data are strings, so the code has to be turned into a string before the search;
    // findData() gives -1 if nothing matches.
    const int target = box->findData(QString::number(code));
    // A failure here returns from this helper only; the calling test is marked as failed but goes
    // on with its next line.
    QVERIFY(target >= 0);
    box->setFocus();
    // Steps one item per key press until the target is reached. With nothing selected the index is
    // -1, so for code 1 (index 0) a single Down is enough. If the target is already current,
    // neither loop runs and the field counts as untouched.
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
}

// The row a new TestDatabase holds before any edit, in the column order of firstRow(). Tests use
// it both as the expected display and as proof that nothing was stored.
const QStringList initialRow{QStringLiteral("/dev/ttyS0"), QStringLiteral("9600"),
                             QStringLiteral("8"),          QStringLiteral("0"),
                             QStringLiteral("0"),          QStringLiteral("1"),
                             QStringLiteral("公斤")};

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data isn't a
// test itself: it fills the table from which the slot of the same name without the ending is run
// once per row. No state is kept in the class, so the tests don't depend on each other.
class TestScaleSettingsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void showsAndSavesTheFirstRowOnly();
    void titleBarStoresNothing();
    void emptyTableInsertsTheTypedRow();
    void errorKeepsTheDialogOpen_data();
    void errorKeepsTheDialogOpen();
    void unreadableTableThrows();
    void optionalSettingIsKept_data();
    void optionalSettingIsKept();
    void olderFileWithoutToleranceOpens_data();
    void printAfterWeighingIsKept();
    void olderFileWithoutToleranceOpens();
    void modelListSavesTheCode_data();
    void modelListSavesTheCode();
    void unlistedCodeIsShownAndKept_data();
    void unlistedCodeIsShownAndKept();
    void testUsesTheEditedSettingsAndStoresNothing();
};

// Pins down sizes, captions and object names. The other tests find their fields by these names, so
// renaming a widget breaks them as well.
void TestScaleSettingsDialog::layout() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScaleSettingsDialog form(db.database(), dialogs);
    QCOMPARE(form.windowTitle(), QStringLiteral("地磅通讯"));
    QCOMPARE(form.size(), QSize(274, 372));
    // The two spaces before "limit" belong to the expected text; the comparison is exact.
    QCOMPARE(form.settingsRow().sql(), QStringLiteral("select * from tongxun  limit 1"));
    QCOMPARE(child<QLabel>(form, "Label6")->text(), QStringLiteral("型号代码"));
    auto *models = child<DBListComboBox>(form, "DBComboBox2");
    QCOMPARE(models->geometry(), QRect(66, 168, 177, 25));
    QVERIFY(!models->isEditable());
    // Five codes, stored as the strings "1" to "5" at the indexes 0 to 4.
    QCOMPARE(models->count(), 5);
    for (int i = 0; i < models->count(); ++i) {
        // Each code with a short name, and the layout it sends as the item's tip.
        QCOMPARE(models->itemData(i), QVariant(QString::number(i + 1)));
        QVERIFY(models->itemText(i).startsWith(QStringLiteral("%1 ").arg(i + 1)));
        // The digit and the space take two characters, so more than four leaves at least three for
        // the name.
        QVERIFY(models->itemText(i).size() > 4);
        QVERIFY(!models->itemData(i, Qt::ToolTipRole).toString().isEmpty());
    }
    QCOMPARE(child<QPushButton>(form, "Button2")->text(), QStringLiteral("测试"));
    // The baud rate is aligned to the right and the port name is not; the flag is tested with &
    // because alignment() may hold a vertical flag too.
    QVERIFY(child<DBEdit>(form, "DBEdit2")->alignment() & Qt::AlignRight);
    QVERIFY(!(child<DBEdit>(form, "DBEdit1")->alignment() & Qt::AlignRight));
    QCOMPARE(child<DBComboBox>(form, "DBComboBox1")->count(), 2);
    QCOMPARE(child<DBComboBox>(form, "DBComboBox1")->itemText(0), QStringLiteral("吨"));
    QCOMPARE(child<DBComboBox>(form, "DBComboBox1")->itemText(1), QStringLiteral("公斤"));
    QVERIFY(child<DBComboBox>(form, "DBComboBox1")->isEditable());
    QCOMPARE(child<QPushButton>(form, "Button1")->text(), QStringLiteral("确认"));
    QCOMPARE(child<QPushButton>(form, "Button1")->geometry(), QRect(168, 298, 75, 25));
    QCOMPARE(child<QLabel>(form, "Label8")->text(), QStringLiteral("允差"));
    QCOMPARE(child<DBEdit>(form, "DBEdit7")->geometry(), QRect(66, 226, 177, 25));
    QCOMPARE(child<QLabel>(form, "Label9")->text(), QStringLiteral("公斤"));
    QCOMPARE(child<QLabel>(form, "Label10")->text(), QStringLiteral("下限"));
    QCOMPARE(child<DBEdit>(form, "DBEdit8")->geometry(), QRect(66, 255, 177, 25));
    QCOMPARE(child<QLabel>(form, "Label11")->text(), QStringLiteral("吨"));
}

// A second row with other values is added first, so that a save without a proper condition would
// show: it would overwrite COM9 as well. The form must load and change the older row only.
void TestScaleSettingsDialog::showsAndSavesTheFirstRowOnly() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.outside(
        QStringLiteral("INSERT INTO tongxun (端口, 波特率, 型号代码, 单位) "
                       "VALUES ('COM9', 4800, 2, '吨')"));
    ScaleSettingsDialog form(db.database(), dialogs);
    QCOMPARE(shown(form), initialRow);

    form.show();
    retype(child<DBEdit>(form, "DBEdit1"), QStringLiteral("/dev/ttyUSB0"));
    retype(child<DBEdit>(form, "DBEdit2"), QStringLiteral("19200"));
    retype(child<DBEdit>(form, "DBEdit4"), QStringLiteral("1"));  // one and a half stop bits
    retype(child<DBComboBox>(form, "DBComboBox1")->lineEdit(),
           QStringLiteral("斤"));  // any text of one's own
    child<QPushButton>(form, "Button1")->click();

    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    // Committed: another connection sees it.
    QCOMPARE(firstRow(db),
             (QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("19200"),
                          QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("0"),
                          QStringLiteral("1"), QStringLiteral("斤")}));
    // The columns are joined into one string: COM9, 4800, 2 and 吨 give "COM948002吨", so one
    // comparison proves the second row untouched.
    QCOMPARE(db.outside(QStringLiteral("select 端口 || 波特率 || 型号代码 || 单位 from tongxun "
                                       "where 端口 = 'COM9'")),
             QVariantList{QStringLiteral("COM948002吨")});

    // Picking from the list counts as an edit too.
    ScaleSettingsDialog again(db.database(), dialogs);
    again.show();
    child<DBComboBox>(again, "DBComboBox1")->setFocus();
    QCOMPARE(child<DBComboBox>(again, "DBComboBox1")->currentText(), QStringLiteral("斤"));
    // The current text 斤 is in neither list item, yet one Down has to land on 公斤 and mark the row
    // as changed, or the click below would store nothing new.
    QTest::keyClick(child<DBComboBox>(again, "DBComboBox1"),
                    Qt::Key_Down);  // next item of the list: "公斤"
    child<QPushButton>(again, "Button1")->click();
    QCOMPARE(firstRow(db).last(), QStringLiteral("公斤"));
}

// Closing by the title bar has to discard the edit: the result is Rejected and the typed 115200 is
// found nowhere.
void TestScaleSettingsDialog::titleBarStoresNothing() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScaleSettingsDialog form(db.database(), dialogs);
    form.show();
    retype(child<DBEdit>(form, "DBEdit2"), QStringLiteral("115200"));
    form.close();
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(firstRow(db), initialRow);
    // The old rate is looked for through inside as well, because the other connection by itself
    // would not notice a change that was made but left uncommitted.
    QCOMPARE(db.inside(QStringLiteral("select 波特率 from tongxun")),
             QVariantList{QStringLiteral("9600")});
}

// With no row to edit, typing has to start a new one, and saving has to insert exactly one row.
void TestScaleSettingsDialog::emptyTableInsertsTheTypedRow() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.outside(QStringLiteral("DELETE FROM tongxun"));
    ScaleSettingsDialog form(db.database(), dialogs);
    // QStringList(7) is seven empty strings, one for each entry of shown().
    QCOMPARE(shown(form), QStringList(7));
    form.show();

    retype(child<DBEdit>(form, "DBEdit1"), QStringLiteral("/dev/ttyS1"));
    // Typing alone must have moved the query to Insert. The next check makes sure that this change
    // of state didn't reload the field and wipe the typed text.
    QCOMPARE(form.settingsRow().state(), Query::State::Insert);
    QCOMPARE(child<DBEdit>(form, "DBEdit1")->text(), QStringLiteral("/dev/ttyS1"));
    pickModel(form, 1);
    // Setting a second field must not reset the first one to its empty stored value.
    QCOMPARE(child<DBEdit>(form, "DBEdit1")->text(), QStringLiteral("/dev/ttyS1"));
    child<QPushButton>(form, "Button1")->click();

    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Columns nobody touched come back as empty strings; no defaults from the form are expected in
    // them.
    QCOMPARE(firstRow(db), (QStringList{QStringLiteral("/dev/ttyS1"), QString(), QString(),
                                        QString(), QString(), QStringLiteral("1"), QString()}));
    QCOMPARE(db.outside(QStringLiteral("select count(*) from tongxun")),
             QVariantList{QStringLiteral("1")});
}

// clang-format off
void TestScaleSettingsDialog::errorKeepsTheDialogOpen_data() {
    QTest::addColumn<bool>("databaseError");
    QTest::newRow("not a number") << false;
    QTest::newRow("database refuses") << true;
}
// clang-format on

void TestScaleSettingsDialog::errorKeepsTheDialogOpen() {
    // Two ways for a save to fail: text that is no number, and a valid number that the database
    // rejects. Both have to end in one message, an open dialog, the typed text kept and the row
    // unchanged.
    QFETCH(bool, databaseError);
    TestDatabase db;
    ScriptedDialogs dialogs;
    // The trigger aborts each UPDATE with a known text, which is searched for in the message
    // further down. Reads still work, so the dialog opens normally.
    if (databaseError)
        db.outside(
            QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tongxun "
                           "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END"));
    ScaleSettingsDialog form(db.database(), dialogs);
    form.show();
    // In the trigger case the number is valid, so only the database can be the cause of the error.
    retype(child<DBEdit>(form, "DBEdit2"),
           databaseError ? QStringLiteral("4800") : QStringLiteral("fast"));
    child<QPushButton>(form, "Button1")->click();

    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(dialogs.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Error);
    // The message has to name the cause: the trigger's own text, or the input "fast" that couldn't
    // be used.
    QVERIFY2(dialogs.shown[0].text.contains(databaseError ? QStringLiteral("refused by trigger")
                                                          : QStringLiteral("fast")),
             qPrintable(dialogs.shown[0].text));
    QVERIFY(form.isVisible());
    QCOMPARE(child<DBEdit>(form, "DBEdit2")->text(),
             databaseError ? QStringLiteral("4800") : QStringLiteral("fast"));
    QCOMPARE(firstRow(db), initialRow);

    // Put right, "确认" again succeeds.
    if (databaseError)
        db.inside(QStringLiteral("DROP TRIGGER refuse"));
    else
        retype(child<DBEdit>(form, "DBEdit2"), QStringLiteral("4800"));
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Still one message, the one from the first attempt; the second click must not add another.
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(firstRow(db)[1], QStringLiteral("4800"));
}

void TestScaleSettingsDialog::unreadableTableThrows() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.outside(QStringLiteral("DROP TABLE tongxun"));
    // The expression only constructs the dialog, so the DatabaseError has to come from the
    // constructor and not from a later save.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, ScaleSettingsDialog(db.database(), dialogs));
}

// Follows the check box from the form to column 自动打印, to the settings read from it, and back into
// a second form.
void TestScaleSettingsDialog::printAfterWeighingIsKept() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    {
        // The inner block destroys the first form before the table is read and the second form is
        // opened, so nothing can be carried over in the widget.
        ScaleSettingsDialog form(db.database(), dialogs);
        auto *box = child<QCheckBox>(form, "AutoPrintCheck");
        QCOMPARE(box->text(), QStringLiteral("完成称重后自动打印"));
        QVERIFY(!box->isChecked());  // off in a new file
        box->setChecked(true);
        child<QPushButton>(form, "Button1")->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    QCOMPARE(db.outside(QStringLiteral("select 自动打印 from tongxun")),
             QVariantList{QStringLiteral("1")});
    // readScaleSettings() is what turns the table into settings, so the stored 1 has to arrive
    // there as true as well.
    QVERIFY(readScaleSettings(db.database())->printAfterWeighing);
    ScaleSettingsDialog again(db.database(), dialogs);
    QVERIFY(child<QCheckBox>(again, "AutoPrintCheck")->isChecked());
    QVERIFY(dialogs.shown.empty());
}

// clang-format off
void TestScaleSettingsDialog::optionalSettingIsKept_data() {
    // One row per optional number field: its widget, its column, the value in a new file, the keys
    // typed and the text expected to remain.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");  // as a new file has it
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");    // only a number goes in
    // Of "-5x0.5" the minus and the x are refused, which leaves 5, 0, the point and 5: "50.5".
    QTest::newRow("tolerance") << "DBEdit7" << "允差" << "20" << "-5x0.5" << "50.5";
    // Only the minus is refused here, so "-0.25" becomes "0.25".
    QTest::newRow("floor") << "DBEdit8" << "下限" << "0.1" << "-0.25" << "0.25";
}
// clang-format on

void TestScaleSettingsDialog::optionalSettingIsKept() {
    QFETCH(QString, edit);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScaleSettingsDialog form(db.database(), dialogs);
    DBEdit *field = form.findChild<DBEdit *>(edit);
    QVERIFY(field);
    QCOMPARE(field->text(), stored);
    QVERIFY(field->isEnabled());
    form.show();
    retype(field, typed);
    // Checked before saving, so the filtering is shown to happen while typing and not in the save.
    QCOMPARE(field->text(), kept);
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(db.outside(QStringLiteral("select %1 from tongxun").arg(column)), QVariantList{kept});
    // Saving the optional column must leave the seven columns of firstRow() as they were.
    QCOMPARE(firstRow(db), initialRow);
}

// clang-format off
void TestScaleSettingsDialog::olderFileWithoutToleranceOpens_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("placeholder");  // the default
    QTest::newRow("tolerance") << "DBEdit7" << "允差" << "20";
    QTest::newRow("floor") << "DBEdit8" << "下限" << "0.1";
}
// clang-format on

void TestScaleSettingsDialog::olderFileWithoutToleranceOpens() {
    // Covers files whose table lacks one of the optional columns. The field is then disabled and
    // empty, with the default as its placeholder, and saving has to work without that column.
    QFETCH(QString, edit);
    QFETCH(QString, column);
    QFETCH(QString, placeholder);
    TestDatabase db;
    ScriptedDialogs dialogs;
    // The column is dropped before the form is constructed, because the form reads the table at
    // that point.
    db.outside(QStringLiteral("ALTER TABLE tongxun DROP COLUMN %1").arg(column));
    ScaleSettingsDialog form(db.database(), dialogs);
    DBEdit *field = form.findChild<DBEdit *>(edit);
    QVERIFY(field);
    QVERIFY(!field->isEnabled());
    QCOMPARE(field->text(), QString());
    QCOMPARE(field->placeholderText(), placeholder);
    form.show();
    // Edits a different field, so that a save really takes place while the column is missing.
    retype(child<DBEdit>(form, "DBEdit2"), QStringLiteral("4800"));
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(firstRow(db)[1], QStringLiteral("4800"));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// clang-format off
void TestScaleSettingsDialog::modelListSavesTheCode_data() {
    QTest::addColumn<int>("code");
    // The loop gives one row per listed code, named after the code; a new model needs a higher
    // limit here and a new count in layout().
    for (int code = 1; code <= 5; ++code)
        QTest::addRow("%d", code) << code;
}
// clang-format on

void TestScaleSettingsDialog::modelListSavesTheCode() {
    QFETCH(int, code);
    TestDatabase db;
    ScriptedDialogs dialogs;
    // Starting from 3, in the middle of the list, makes codes 1 and 2 walk up and 4 and 5 walk
    // down. For code 3 nothing is edited, and the save still has to be accepted.
    db.outside(QStringLiteral("UPDATE tongxun SET 型号代码 = 3"));
    {
        ScaleSettingsDialog form(db.database(), dialogs);
        QCOMPARE(child<DBListComboBox>(form, "DBComboBox2")->value(), QStringLiteral("3"));
        form.show();
        pickModel(form, code);
        child<QPushButton>(form, "Button1")->click();
        QCOMPARE(form.result(), int(QDialog::Accepted));
    }
    // Stored as the number, as a typed code always was.
    QCOMPARE(db.outside(QStringLiteral("select typeof(型号代码) || ' ' || 型号代码 from tongxun")),
             QVariantList{QStringLiteral("integer %1").arg(code)});
    ScaleSettingsDialog again(db.database(), dialogs);
    auto *models = child<DBListComboBox>(again, "DBComboBox2");
    QCOMPARE(models->value(), QString::number(code));
    // The visible text has to belong to the same code as value(): for code 4 it begins with "4 ".
    QVERIFY(models->currentText().startsWith(QStringLiteral("%1 ").arg(code)));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// clang-format off
void TestScaleSettingsDialog::unlistedCodeIsShownAndKept_data() {
    // The stored code and the text the list should display for it. The form must neither reject
    // nor replace a code outside 1 to 5.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("older code") << "9" << "9 未知型号";
    QTest::newRow("zero") << "0" << "0 未知型号";
    // An empty string stands for NULL here: the test binds a null QVariant for it and expects an
    // empty display.
    QTest::newRow("empty") << QString() << QString();
}
// clang-format on

void TestScaleSettingsDialog::unlistedCodeIsShownAndKept() {
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    TestDatabase db;
    ScriptedDialogs dialogs;
    // toInt() makes the bound value a number, so 0 is stored as a code of its own and stays
    // distinct from NULL.
    db.outside(QStringLiteral("UPDATE tongxun SET 型号代码 = ?"),
               {stored.isEmpty() ? QVariant() : QVariant(stored.toInt())});
    ScaleSettingsDialog form(db.database(), dialogs);
    auto *models = child<DBListComboBox>(form, "DBComboBox2");
    QCOMPARE(models->currentText(), shown);
    // An unknown code is added as a sixth item so that it can be displayed; NULL adds none and the
    // count stays at five.
    QCOMPARE(models->count(), stored.isEmpty() ? 5 : 6);
    form.show();
    // Another field is changed to force a save, which would reveal a code that got lost or
    // replaced on the way.
    retype(child<DBEdit>(form, "DBEdit2"), QStringLiteral("4800"));
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(firstRow(db)[1], QStringLiteral("4800"));
    QCOMPARE(firstRow(db)[5], stored);
}

void TestScaleSettingsDialog::testUsesTheEditedSettingsAndStoresNothing() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScaleSettingsDialog form(db.database(), dialogs);
    form.show();
    retype(child<DBEdit>(form, "DBEdit1"), QStringLiteral("/dev/no-such-port"));
    pickModel(form, 5);
    child<QPushButton>(form, "Button2")->click();
    QPointer<ScaleTestDialog> test = form.testDialog();
    QVERIFY2(test, dialogs.shown.empty() ? "" : qPrintable(dialogs.shown[0].text));
    QVERIFY(test->isVisible());
    // What the reader found is its first state shown.
    QTRY_VERIFY2(child<QLabel>(*test, "Label2")
                     ->text()
                     .startsWith(QStringLiteral("串口 /dev/no-such-port 无法打开")),
                 qPrintable(child<QLabel>(*test, "Label2")->text()));
    child<QPushButton>(*test, "Button2")->click();  // "关闭"
    QTRY_VERIFY(test.isNull());
    QVERIFY(form.isVisible());
    QCOMPARE(firstRow(db), initialRow);  // nothing stored by a test

    // The edits stay for "确认".
    QCOMPARE(child<DBEdit>(form, "DBEdit1")->text(), QStringLiteral("/dev/no-such-port"));
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(firstRow(db)[0], QStringLiteral("/dev/no-such-port"));
    QCOMPARE(firstRow(db)[5], QStringLiteral("5"));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below it
// because a class with Q_OBJECT is declared in a .cpp.
QTEST_MAIN(TestScaleSettingsDialog)
#include "tst_scalesettingsdialog.moc"
