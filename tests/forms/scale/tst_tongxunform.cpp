/*
 * Tests the form Ttongxun_Form, which edits the first row of table tongxun, through its public
 * widgets and its SQLQuery1. Each test has its own TestDatabase, alters the table where needed,
 * and only then constructs the form, because the constructor loads the row. Typing puts the edits
 * into the form, Button1 saves them, and closing the window drops them. The stored values are read
 * through db.outside, another connection, so a save that was never committed would be noticed.
 * Messages are collected in ScriptedDialogs and counted.
 */
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "data/errors.h"
#include "forms/scale/dbcontrols.h"
#include "forms/scale/tongxun_unit.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

namespace {

// Types into a field key by key, so that its input filter and its edit signals take part, which
// setText() would bypass. The old text goes with one Backspace because it is selected first. An
// empty text just clears the field.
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
            // Only codes below 128 can be sent as a char; anything else, such as 斤, is committed
            // as the input method would do it.
            typed.setCommitString(c);
            QCoreApplication::sendEvent(edit, &typed);
        }
    }
}

// Gives seven columns of the row with the lowest rowid as strings, in the order shown() uses for
// the widgets. The order has to stay the same in both and in initialRow.
QStringList firstRow(TestDatabase &db) {
    QStringList row;
    for (const char *column :
         {"端口", "波特率", "载波位", "停止位", "校验位", "型号代码", "单位"}) {
        // The names are UTF-8 literals and are set into the statement with arg(), since SQL takes
        // no bound value for a column name.
        const QVariantList v =
            db.outside(QStringLiteral("select %1 from tongxun order by rowid limit 1")
                           .arg(QString::fromUtf8(column)));
        // Keeps a missing row ("<no row>") apart from a NULL column, which becomes an empty
        // string.
        row << (v.isEmpty() ? QStringLiteral("<no row>") : v.first().toString());
    }
    return row;
}

// The form's counterpart to firstRow(). The model code is a plain edit field here, so its text is
// the code itself.
QStringList shown(Ttongxun_Form &form) {
    return {form.DBEdit1->text(),           form.DBEdit2->text(), form.DBEdit3->text(),
            form.DBEdit4->text(),           form.DBEdit5->text(), form.DBEdit6->text(),
            form.DBComboBox1->currentText()};
}

// The contents of a new test database: the expected display at the start, and the expected row
// wherever a test must not have stored anything.
const QStringList initialRow{QStringLiteral("/dev/ttyS0"), QStringLiteral("9600"),
                             QStringLiteral("8"),          QStringLiteral("0"),
                             QStringLiteral("0"),          QStringLiteral("1"),
                             QStringLiteral("公斤")};

}  // namespace

// Each private slot is a test, apart from errorKeepsTheDialogOpen_data(), which supplies the rows
// for the test of the same name. There are no members, so the tests can run alone or in any order.
class TestTongxunForm : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void showsAndSavesTheFirstRowOnly();
    void titleBarStoresNothing();
    void emptyTableInsertsTheTypedRow();
    void errorKeepsTheDialogOpen_data();
    void errorKeepsTheDialogOpen();
    void unreadableTableThrows();
    void toleranceIsKept();
    void olderFileWithoutToleranceOpens();
};

// Fixes captions, positions and the exact SQL text, including its two spaces before "limit".
void TestTongxunForm::layout() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    Ttongxun_Form form(db.dataModule(), dialogs);
    QCOMPARE(form.windowTitle(), QStringLiteral("地磅通讯"));
    QCOMPARE(form.size(), QSize(274, 314));
    QCOMPARE(form.SQLQuery1.sql(), QStringLiteral("select * from tongxun  limit 1"));
    QCOMPARE(form.Label6->text(), QStringLiteral("型号代码"));
    QCOMPARE(form.DBEdit6->geometry(), QRect(66, 168, 177, 25));
    // Only the alignment flag of interest is tested, as alignment() can combine several: the baud
    // rate sits on the right, the port name doesn't.
    QVERIFY(form.DBEdit2->alignment() & Qt::AlignRight);
    QVERIFY(!(form.DBEdit1->alignment() & Qt::AlignRight));
    QCOMPARE(form.DBComboBox1->count(), 2);
    QCOMPARE(form.DBComboBox1->itemText(0), QStringLiteral("吨"));
    QCOMPARE(form.DBComboBox1->itemText(1), QStringLiteral("公斤"));
    QVERIFY(form.DBComboBox1->isEditable());
    QCOMPARE(form.Button1->text(), QStringLiteral("确认"));
    QCOMPARE(form.Button1->geometry(), QRect(168, 269, 75, 25));
    QCOMPARE(form.Label8->text(), QStringLiteral("允差"));
    QCOMPARE(form.DBEdit7->geometry(), QRect(66, 226, 177, 25));
    QCOMPARE(form.Label9->text(), QStringLiteral("公斤"));
}

// The added COM9 row must be neither shown nor changed; without it, an update that hits the whole
// table would pass unnoticed.
void TestTongxunForm::showsAndSavesTheFirstRowOnly() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.outside(
        QStringLiteral("INSERT INTO tongxun (端口, 波特率, 型号代码, 单位) "
                       "VALUES ('COM9', 4800, 2, '吨')"));
    Ttongxun_Form form(db.dataModule(), dialogs);
    QCOMPARE(shown(form), initialRow);

    form.show();
    retype(form.DBEdit1, QStringLiteral("/dev/ttyUSB0"));
    retype(form.DBEdit2, QStringLiteral("19200"));
    retype(form.DBEdit4, QStringLiteral("1"));                   // one and a half stop bits
    retype(form.DBComboBox1->lineEdit(), QStringLiteral("斤"));  // any text of one's own
    form.Button1->click();

    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    // Committed: another connection sees it.
    QCOMPARE(firstRow(db),
             (QStringList{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("19200"),
                          QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("0"),
                          QStringLiteral("1"), QStringLiteral("斤")}));
    // COM9, 4800, 2 and 吨 joined give "COM948002吨", so the whole second row is checked in one
    // comparison.
    QCOMPARE(db.outside(QStringLiteral("select 端口 || 波特率 || 型号代码 || 单位 from tongxun "
                                       "where 端口 = 'COM9'")),
             QVariantList{QStringLiteral("COM948002吨")});

    // Picking from the list counts as an edit too.
    Ttongxun_Form again(db.dataModule(), dialogs);
    again.show();
    again.DBComboBox1->setFocus();
    QCOMPARE(again.DBComboBox1->currentText(), QStringLiteral("斤"));
    // The list is left from a text that isn't in it, and the picked item has to be written by the
    // save like typed text.
    QTest::keyClick(again.DBComboBox1, Qt::Key_Down);  // next item of the list: "公斤"
    again.Button1->click();
    QCOMPARE(firstRow(db).last(), QStringLiteral("公斤"));
}

// Only Button1 may store anything; closing the window gives Rejected and loses the typed rate.
void TestTongxunForm::titleBarStoresNothing() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    Ttongxun_Form form(db.dataModule(), dialogs);
    form.show();
    retype(form.DBEdit2, QStringLiteral("115200"));
    form.close();
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(firstRow(db), initialRow);
    // Looks through inside too, since a change left uncommitted would stay invisible to the other
    // connection.
    QCOMPARE(db.inside(QStringLiteral("select 波特率 from tongxun")),
             QVariantList{QStringLiteral("9600")});
}

// An empty table has to switch the form to inserting as soon as something is typed, and one save
// must give one row.
void TestTongxunForm::emptyTableInsertsTheTypedRow() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.outside(QStringLiteral("DELETE FROM tongxun"));
    Ttongxun_Form form(db.dataModule(), dialogs);
    QCOMPARE(shown(form), QStringList(7));
    form.show();

    retype(form.DBEdit1, QStringLiteral("/dev/ttyS1"));
    // The change to Insert must have happened through typing alone, and the text that caused it
    // has to survive, as the following line checks.
    QCOMPARE(form.SQLQuery1.state(), Query::State::Insert);
    QCOMPARE(form.DBEdit1->text(), QStringLiteral("/dev/ttyS1"));
    retype(form.DBEdit6, QStringLiteral("1"));
    // Filling a second field must not put the first one back to empty.
    QCOMPARE(form.DBEdit1->text(), QStringLiteral("/dev/ttyS1"));
    form.Button1->click();

    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Fields left alone are stored without a value and read back as empty strings.
    QCOMPARE(firstRow(db), (QStringList{QStringLiteral("/dev/ttyS1"), QString(), QString(),
                                        QString(), QString(), QStringLiteral("1"), QString()}));
    QCOMPARE(db.outside(QStringLiteral("select count(*) from tongxun")),
             QVariantList{QStringLiteral("1")});
}

// clang-format off
void TestTongxunForm::errorKeepsTheDialogOpen_data() {
    QTest::addColumn<bool>("databaseError");
    QTest::newRow("not a number") << false;
    QTest::newRow("database refuses") << true;
}
// clang-format on

void TestTongxunForm::errorKeepsTheDialogOpen() {
    // Runs once with text that is no number and once with a number the database turns down. Either
    // way the operator gets one message and keeps both the form and the input.
    QFETCH(bool, databaseError);
    TestDatabase db;
    ScriptedDialogs dialogs;
    // A trigger that aborts updates leaves reading possible, so the form opens and fails only when
    // saving.
    if (databaseError)
        db.outside(
            QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tongxun "
                           "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END"));
    Ttongxun_Form form(db.dataModule(), dialogs);
    form.show();
    retype(form.DBEdit2, databaseError ? QStringLiteral("4800") : QStringLiteral("fast"));
    form.Button1->click();

    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(dialogs.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(dialogs.shown[0].style, 16);
    // The message has to contain the actual cause, either the trigger's text or the word "fast".
    QVERIFY2(dialogs.shown[0].text.contains(databaseError ? QStringLiteral("refused by trigger")
                                                          : QStringLiteral("fast")),
             qPrintable(dialogs.shown[0].text));
    QVERIFY(form.isVisible());
    QCOMPARE(form.DBEdit2->text(), databaseError ? QStringLiteral("4800") : QStringLiteral("fast"));
    QCOMPARE(firstRow(db), initialRow);

    // Put right, "确认" again succeeds.
    if (databaseError)
        db.inside(QStringLiteral("DROP TRIGGER refuse"));
    else
        retype(form.DBEdit2, QStringLiteral("4800"));
    form.Button1->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The count stays at one: the successful second attempt adds no message.
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(firstRow(db)[1], QStringLiteral("4800"));
}

void TestTongxunForm::unreadableTableThrows() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    db.outside(QStringLiteral("DROP TABLE tongxun"));
    // Constructing the form is the whole expression, so the exception has to come from loading the
    // row.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, Ttongxun_Form(db.dataModule(), dialogs));
}

// Follows the tolerance from its starting value of 20 through typing into column 允差.
void TestTongxunForm::toleranceIsKept() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    Ttongxun_Form form(db.dataModule(), dialogs);
    QCOMPARE(form.DBEdit7->text(), QStringLiteral("20"));  // as a new file has it
    QVERIFY(form.DBEdit7->isEnabled());
    form.show();
    retype(form.DBEdit7, QStringLiteral("-5x0.5"));  // only a number of kilograms goes in
    // The minus and the x are refused as they are typed; the remaining keys 5, 0, point, 5 make
    // "50.5".
    QCOMPARE(form.DBEdit7->text(), QStringLiteral("50.5"));
    form.Button1->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(db.outside(QStringLiteral("select 允差 from tongxun")),
             QVariantList{QStringLiteral("50.5")});
    // The columns read by firstRow() must not change when only the tolerance was edited.
    QCOMPARE(firstRow(db), initialRow);
}

// A table without column 允差 must still open and save. The field is disabled and empty, and shows
// 20 as a placeholder only.
void TestTongxunForm::olderFileWithoutToleranceOpens() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    // This has to come before the constructor, which decides from the table it finds whether the
    // field can be used.
    db.outside(QStringLiteral("ALTER TABLE tongxun DROP COLUMN 允差"));
    Ttongxun_Form form(db.dataModule(), dialogs);
    QVERIFY(!form.DBEdit7->isEnabled());
    QCOMPARE(form.DBEdit7->text(), QString());
    QCOMPARE(form.DBEdit7->placeholderText(), QStringLiteral("20"));
    form.show();
    // Changes the baud rate so that a real save runs against the table without the column; it has
    // to succeed without a message.
    retype(form.DBEdit2, QStringLiteral("4800"));
    form.Button1->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(firstRow(db)[1], QStringLiteral("4800"));
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

// Provides main() and the QApplication the widgets need; the moc output follows because the test
// class is declared in this .cpp.
QTEST_MAIN(TestTongxunForm)
#include "tst_tongxunform.moc"
