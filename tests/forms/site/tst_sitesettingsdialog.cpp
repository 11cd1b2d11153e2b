#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/sitesettings.h"
#include "forms/site/sitesettingsdialog.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

using sitesettings::Settings;

const QString page = QStringLiteral("https://www.磅站.cn/产品");
const QString line = QStringLiteral("技术支持：400-000-0000");

// Types `text` over what the edit holds, as the operator would; Chinese comes through the input
// method.
void retype(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(edit, char(c.unicode()));
        } else {
            QInputMethodEvent typed;
            typed.setCommitString(c);
            QCoreApplication::sendEvent(edit, &typed);
        }
    }
}

QLineEdit *pageEdit(const SiteSettingsDialog &form) {
    return child<QLineEdit>(form, "ProductPageEdit");
}
QLineEdit *contactEdit(const SiteSettingsDialog &form) {
    return child<QLineEdit>(form, "ContactEdit");
}

// The settings as another program reads them from the database.
Settings storedOutside(const TestDatabase &db) {
    Settings stored;
    const QVariantList rows = db.outside(
        QStringLiteral("select 名称 || '=' || 值 from shezhi order by 名称"), QVariantList());
    for (const QVariant &row : rows) {
        const QString text = row.toString();
        const QString name = text.section(u'=', 0, 0);
        const QString value = text.section(u'=', 1);
        if (name == sitesettings::ProductPageName)
            stored.productPage = value;
        else if (name == sitesettings::ContactLineName)
            stored.contactLine = value;
    }
    return stored;
}

}  // namespace

class TestSiteSettingsDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layoutAndKeyboard();
    void typedSettingsAreStored_data() { addEngineRows(); }
    void typedSettingsAreStored();
    void refusedValueKeepsTheDialogOpen_data();
    void refusedValueKeepsTheDialogOpen();
    void escapeStoresNothing();
    void failedWriteKeepsTheDialogOpen();
    void withoutTheTableNothingIsEdited_data() { addEngineRows(); }
    void withoutTheTableNothingIsEdited();
};

void TestSiteSettingsDialog::layoutAndKeyboard() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    sitesettings::store(db.transaction(), {page, line});
    SiteSettingsDialog form(db.database(), dialogs);
    QCOMPARE(form.windowTitle(), QStringLiteral("站点设置"));
    QVERIFY(form.isEditable());
    QCOMPARE(child<QLabel>(form, "ProductPageLabel")->text(), QStringLiteral("产品页网址"));
    QCOMPARE(child<QLabel>(form, "ProductPageLabel")->buddy(), pageEdit(form));
    QCOMPARE(child<QLabel>(form, "ContactLabel")->text(), QStringLiteral("技术支持"));
    QCOMPARE(child<QLabel>(form, "ContactLabel")->buddy(), contactEdit(form));
    QCOMPARE(child<QPushButton>(form, "ConfirmButton")->text(), QStringLiteral("确认"));
    QCOMPARE(child<QPushButton>(form, "CancelButton")->text(), QStringLiteral("取消"));
    QVERIFY(child<QPushButton>(form, "ConfirmButton")->isDefault());
    // What is stored is shown.
    QCOMPARE(pageEdit(form)->text(), page);
    QCOMPARE(contactEdit(form)->text(), line);

    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // It opens on the address; Tab runs down the edits to the buttons and round again.
    QCOMPARE(QApplication::focusWidget(), pageEdit(form));
    const QWidget *order[] = {contactEdit(form), child<QPushButton>(form, "ConfirmButton"),
                              child<QPushButton>(form, "CancelButton"), pageEdit(form)};
    for (const QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void TestSiteSettingsDialog::typedSettingsAreStored() {
    OPEN_ROW_DATABASE(db);
    ScriptedDialogs dialogs;
    SiteSettingsDialog form(db->database(), dialogs);
    QCOMPARE(pageEdit(form)->text(), QString());  // a new register has none
    QCOMPARE(contactEdit(form)->text(), QString());
    form.show();
    retype(pageEdit(form), page);
    retype(contactEdit(form), line);
    // Enter in the edit is "确认".
    QTest::keyClick(contactEdit(form), Qt::Key_Return);

    QCOMPARE(form.result(), int(QDialog::Accepted));
    QVERIFY(!form.isVisible());
    QVERIFY(dialogs.shown.empty());
    QCOMPARE(storedOutside(*db), (Settings{page, line}));
    QCOMPARE(sitesettings::read(db->connection()), (Settings{page, line}));
}

void TestSiteSettingsDialog::refusedValueKeepsTheDialogOpen_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");  // the edit the cursor is put back in
    const QString notAnAddress = QStringLiteral("产品页须为 http:// 或 https:// 开头的网址");
    QTest::newRow("file") << "file:///etc/passwd" << line << notAnAddress << "ProductPageEdit";
    QTest::newRow("javascript") << "javascript:alert(1)" << line << notAnAddress
                                << "ProductPageEdit";
    QTest::newRow("bare word") << "bangdan" << line << notAnAddress << "ProductPageEdit";
    QTest::newRow("command") << "sh -c reboot" << line << notAnAddress << "ProductPageEdit";
    QTest::newRow("no host") << "https://" << line << notAnAddress << "ProductPageEdit";
    QTest::newRow("support line with a tab")
        << page << QStringLiteral("电话\t400")
        << QStringLiteral("技术支持一栏只能写一行文字，不能有换行或制表符") << "ContactEdit";
}

void TestSiteSettingsDialog::refusedValueKeepsTheDialogOpen() {
    QFETCH(QString, address);
    QFETCH(QString, contact);
    QFETCH(QString, message);
    QFETCH(QString, focused);
    TestDatabase db;
    ScriptedDialogs dialogs;
    SiteSettingsDialog form(db.database(), dialogs);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    retype(pageEdit(form), address);
    // Pasted: a tab cannot be typed into the edit.
    contactEdit(form)->setText(contact);
    QTest::keyClick(contactEdit(form), Qt::Key_Return);

    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(dialogs.shown[0].kind, QStringLiteral("message"));
    QCOMPARE(dialogs.shown[0].caption, QStringLiteral("错误"));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Error);
    QCOMPARE(dialogs.shown[0].text, message);
    QVERIFY(form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(QApplication::focusWidget()->objectName(), focused);
    QCOMPARE(pageEdit(form)->text(), address);
    QCOMPARE(storedOutside(db), Settings{});

    // Put right, "确认" stores.
    retype(pageEdit(form), page);
    contactEdit(form)->setText(line);
    child<QPushButton>(form, "ConfirmButton")->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(storedOutside(db), (Settings{page, line}));
}

void TestSiteSettingsDialog::escapeStoresNothing() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    sitesettings::store(db.transaction(), {page, line});
    SiteSettingsDialog form(db.database(), dialogs);
    form.show();
    retype(pageEdit(form), QStringLiteral("https://other.cn"));
    retype(contactEdit(form), QString());
    QTest::keyClick(contactEdit(form), Qt::Key_Escape);
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(!form.isVisible());
    QVERIFY(dialogs.shown.empty());
    QCOMPARE(storedOutside(db), (Settings{page, line}));
}

void TestSiteSettingsDialog::failedWriteKeepsTheDialogOpen() {
    TestDatabase db;
    ScriptedDialogs dialogs;
    // The product page is written first; the support line after it is refused.
    db.outside(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON shezhi WHEN new.名称 = "
                       "'技术支持' BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END"));
    SiteSettingsDialog form(db.database(), dialogs);
    form.show();
    retype(pageEdit(form), page);
    retype(contactEdit(form), line);
    child<QPushButton>(form, "ConfirmButton")->click();

    QCOMPARE(dialogs.texts(QStringLiteral("message")).size(), 1);
    QVERIFY2(dialogs.shown[0].text.contains(QStringLiteral("refused by trigger")),
             qPrintable(dialogs.shown[0].text));
    QCOMPARE(dialogs.shown[0].caption, QStringLiteral("错误"));
    QVERIFY(form.isVisible());
    // Neither setting is kept: the write is undone whole.
    QCOMPARE(storedOutside(db), Settings{});
    QVERIFY(!db.transaction().hasUncommittedChanges());
}

void TestSiteSettingsDialog::withoutTheTableNothingIsEdited() {
    OPEN_ROW_DATABASE(db);
    ScriptedDialogs dialogs;
    // A server not yet upgraded (or a file that could not be written at start-up).
    db->outside(QStringLiteral("drop table shezhi"));
    SiteSettingsDialog form(db->database(), dialogs);
    QVERIFY(!form.isEditable());
    const QString why = sitesettings::absentText(db->connection());
    if (db->onServer())
        QVERIFY2(why.contains(QStringLiteral("bangdan-db upgrade")), qPrintable(why));
    for (const char *name : {"ProductPageEdit", "ContactEdit", "ConfirmButton"}) {
        QVERIFY2(!child<QWidget>(form, name)->isEnabled(), name);
        QCOMPARE(child<QWidget>(form, name)->toolTip(), why);
    }
    QCOMPARE(pageEdit(form)->text(), QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Enter closes it, storing nothing and saying nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QVERIFY(!form.isVisible());
    QVERIFY(dialogs.shown.empty());
    QVERIFY(!sitesettings::present(db->connection()));
}

QTEST_MAIN(TestSiteSettingsDialog)
#include "tst_sitesettingsdialog.moc"
