/*
 * Opens the real boxes of QtDialogs, and the login dialog, and reads back what their widgets
 * display. A modal box blocks its caller until it is closed, so the box tests go through answer(),
 * which schedules the inspection before the box opens and rejects the box afterwards. The data
 * functions pick the kind of box or password field for each run.
 */
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QtTest>

#include "forms/common/qtdialogs.h"
#include "forms/login/logindialog.h"
#include "testdatabase.h"
#include "widgets.h"

// What the operator reads in the program's own boxes: captions exactly as given, "*" masks.
class TestQtDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void captions_data();
    void captions();
    void masks_data();
    void masks();

private:
    // Runs `show` and answers the modal box it opens, handing it to `look` first.
    void answer(const std::function<void()> &show, const std::function<void(QDialog &)> &look) {
        bool seen = false;
        // A zero timer fires when events are next processed, which here is the modal box's own
        // loop, so the lambda finds the box already open.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(box);
            // A failing QVERIFY leaves only the lambda, so this flag tells the outer function
            // whether a box was found.
            seen = true;
            look(*box);
            // Ends the modal loop, without which show() would not return. A check failing inside
            // `look` leaves only `look`, so the box is still closed.
            box->reject();
        });
        show();
        QVERIFY(seen);
    }
};

// clang-format off
void TestQtDialogs::captions_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("error report") << "error" << "错误";
    QTest::newRow("plain message") << "plain" << "提示";
    QTest::newRow("question") << "question" << "提示";
    QTest::newRow("input box") << "input" << "输入";
}
// clang-format on

void TestQtDialogs::captions() {
    QFETCH(QString, kind);
    QFETCH(QString, caption);
    // With a display name set, one that found its way into a caption would make the comparison
    // fail.
    QApplication::setApplicationDisplayName(QStringLiteral("岚拓磅单打印系统"));
    QtDialogs dialogs;
    answer(
        [&] {
            // The error and plain boxes are given no caption, so there the expected text is
            // QtDialogs' own choice; the other two must show the one passed in.
            if (kind == QLatin1String("error"))
                dialogs.showError(QStringLiteral("x"));
            else if (kind == QLatin1String("plain"))
                dialogs.showMessage(QStringLiteral("x"));
            else if (kind == QLatin1String("question"))
                dialogs.messageBox(QStringLiteral("x"), caption, MessageStyle::QuestionCancel);
            else
                dialogs.inputBox(caption, QStringLiteral("x"), QString(), false);
        },
        [&](QDialog &box) { QCOMPARE(box.windowTitle(), caption); });
}

// clang-format off
void TestQtDialogs::masks_data() {
    QTest::addColumn<bool>("login");  // the login's password field, or a masked input box
    QTest::newRow("login password") << true;
    QTest::newRow("masked input box") << false;
}
// clang-format on

void TestQtDialogs::masks() {
    QFETCH(bool, login);
    if (login) {
        TestDatabase db;
        QtDialogs dialogs;
        LoginDialog form(db.database(), dialogs, {});
        // The form is not executed, so nothing blocks and answer() is not needed. displayText()
        // gives the masked characters, "***" for abc, where text() would still give the letters.
        QTest::keyClicks(child<QLineEdit>(form, "Edit2"), QStringLiteral("abc"));
        QCOMPARE(child<QLineEdit>(form, "Edit2")->displayText(), QStringLiteral("***"));
        return;
    }
    QtDialogs dialogs;
    answer([&] { dialogs.inputBox(QStringLiteral("输入"), QStringLiteral("原口令："), {}, true); },
           [](QDialog &box) {
               auto *edit = box.findChild<QLineEdit *>();
               QVERIFY(edit);
               QTest::keyClicks(edit, QStringLiteral("abc"));
               QCOMPARE(edit->displayText(), QStringLiteral("***"));
           });
}

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
