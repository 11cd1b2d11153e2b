/*
 * Checks the password change behind the register window's Button10: three masked prompts, the
 * refusals, and what is stored in yonghu afterwards. change() runs once for each row of
 * change_data(), filling the user table, queuing the answers and clicking the button. The outcome
 * is then tested by logging in through admits(), so the login and the change must agree on how
 * passwords are compared. A last test makes the update itself fail.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/account/password.h"
#include "core/clock.h"
#include "forms/login/logindialog.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

using Answers = QList<QVariant>;  // an invalid QVariant is a Cancel

class TestPasswordChange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void change_data();
    void change();
    void failedUpdateLeavesThePasswordAsItWas();
};

namespace {
// Tries a real login with the typed password. It has its own ScriptedDialogs, so a refusal shown
// by the login does not get into the dialogs the caller counts.
bool admits(TestDatabase &db, const QString &typed) {
    ScriptedDialogs dialogs;
    LoginDialog login(db.database(), dialogs, [] {});
    child<QLineEdit>(login, "Edit2")->setText(typed);
    child<QPushButton>(login, "Button1")->click();
    return login.loggedIn();
}
}  // namespace

// clang-format off
void TestPasswordChange::change_data() {
    QTest::addColumn<QVariantList>("stored");  // kouling of each row of "操作员"
    QTest::addColumn<Answers>("answers");      // to the old, the new and the repeated prompt
    QTest::addColumn<int>("prompts");
    QTest::addColumn<QString>("message");      // the one message shown, empty for none
    QTest::addColumn<QString>("nowAdmitted");  // a password that must log in afterwards
    QTest::addColumn<QString>("notAdmitted");

    // Stored as a hash, as a changed password is; rows with a bare string hold the password in
    // clear text instead.
    const QVariant old(password::hash(QStringLiteral("Old")));
    const QString wrong = QStringLiteral("你输入的口令不正确！");
    const QString differ = QStringLiteral("两次输入的新口令不一致");
    // A prompt that finds no answer left in the script is cancelled, so the number of answers
    // decides where the operator gives up.
    QTest::newRow("cancel at first") << QVariantList{old} << Answers{} << 1 << "" << "Old" << "New";
    QTest::newRow("cancel at second") << QVariantList{old} << Answers{"Old"} << 2 << "" << "Old" << "";
    QTest::newRow("cancel at repeat") << QVariantList{old} << Answers{"Old", "New"} << 3 << "" << "Old" << "New";
    // Differs from "Old" in case alone. It is refused right after the first prompt, so the two
    // further answers are never asked for.
    QTest::newRow("wrong old") << QVariantList{old} << Answers{"old", "New", "New"} << 1 << wrong << "Old" << "New";
    QTest::newRow("changed") << QVariantList{old} << Answers{"Old", "New", "New"} << 3 << "" << "New" << "Old";
    QTest::newRow("entries differ") << QVariantList{old} << Answers{"Old", "New", "Nwe"} << 3 << differ << "Old" << "New";
    // The repeated entry is compared with case as well: "New" and "new" count as different.
    QTest::newRow("entries differ in case") << QVariantList{old} << Answers{"Old", "New", "new"} << 3 << differ << "Old" << "new";
    QTest::newRow("new is case-exact") << QVariantList{old} << Answers{"Old", "New", "New"} << 3 << "" << "New" << "new";
    // An empty new password is accepted when it is repeated as empty, and an empty entry then logs
    // in.
    QTest::newRow("empty new") << QVariantList{old} << Answers{"Old", "", ""} << 3 << "" << "" << "Old";
    // A clear-text row is still accepted as the old password, and the change turns it into a hash.
    QTest::newRow("legacy plain row") << QVariantList{"Old"} << Answers{"Old", "New", "New"} << 3 << "" << "New" << "Old";
    // The name may have several rows. The old password is checked against the first, but the
    // change writes them all, which is why "First" no longer logs in.
    QTest::newRow("two rows, first compared")
        << QVariantList{"First", old} << Answers{"First", "New", "New"} << 3 << "" << "New" << "First";
    // The password of the second row is not good enough, even though the row belongs to the same
    // name.
    QTest::newRow("two rows, second not compared")
        << QVariantList{"First", old} << Answers{"Old", "New", "New"} << 1 << wrong << "First" << "New";
    // With no row to compare, whatever is typed is wrong.
    QTest::newRow("no row") << QVariantList{} << Answers{"x", "New", "New"} << 1 << "" << "" << "New";
}
// clang-format on

void TestPasswordChange::change() {
    QFETCH(QVariantList, stored);
    QFETCH(Answers, answers);
    QFETCH(int, prompts);
    QFETCH(QString, message);
    // A cancel is not a refusal: it changes nothing either, but shows no message.
    const bool refused = !message.isEmpty();
    QFETCH(QString, nowAdmitted);
    QFETCH(QString, notAdmitted);

    TestDatabase db;
    // Clears the users the database came with, so that the rows of the test are the only ones and
    // their order is known.
    db.outside(QStringLiteral("DELETE FROM yonghu"));
    for (const QVariant &kouling : stored)
        db.outside(QStringLiteral("INSERT INTO yonghu VALUES ('操作员', ?)"), {kouling});
    // A second user with the same old password, to catch an update that is not limited to the
    // operator's name.
    db.outside(QStringLiteral("INSERT INTO yonghu VALUES ('张三', 'Old')"));
    ScriptedDialogs dialogs;
    for (const QVariant &answer : answers)
        dialogs.inputs.push_back(answer.toString());
    Clock clock;
    {
        // The window lives just for the click and is gone before the database is read and the
        // logins are tried.
        RegisterWindow form(db.database(), dialogs, clock);
        child<QPushButton>(form, "Button10")->click();
    }
    QCOMPARE(dialogs.count(QStringLiteral("input")), prompts);
    for (const auto &shown : dialogs.shown) {
        if (shown.kind != QLatin1String("input"))
            continue;
        QCOMPARE(shown.caption, QStringLiteral("输入"));
        QVERIFY(shown.masked);
        QVERIFY(shown.initial.isEmpty());
    }
    // The texts are checked by position, which works because the prompts come before any message.
    QCOMPARE(dialogs.shown[0].text, QStringLiteral("原口令："));
    if (prompts >= 2)
        QCOMPARE(dialogs.shown[1].text, QStringLiteral("新口令："));
    if (prompts == 3)
        QCOMPARE(dialogs.shown[2].text, QStringLiteral("再次输入新口令："));
    QCOMPARE(dialogs.count(QStringLiteral("message")), refused ? 1 : 0);
    if (refused) {
        QCOMPARE(dialogs.texts(QStringLiteral("message")).first(), message);
        // The refusal is the last dialog shown; nothing more is asked after it.
        QCOMPARE(dialogs.shown.back().caption, QStringLiteral("错误"));
        QCOMPARE(dialogs.shown.back().style, MessageStyle::Warning);
    }
    QCOMPARE(dialogs.count(QStringLiteral("error")), 0);

    // Without a stored row there is nobody to log in. The hash check below also runs for a cancel
    // at the repeated prompt, and holds there because that row was stored as a hash to begin with.
    if (!stored.isEmpty()) {
        QVERIFY(admits(db, nowAdmitted));
        QVERIFY(!admits(db, notAdmitted));
        // Every row of "操作员" holds the same password after a change, never in the clear.
        if (!refused && prompts == 3)
            for (const QVariant &k :
                 db.outside(QStringLiteral("SELECT kouling FROM yonghu WHERE mingcheng='操作员'")))
                QVERIFY(password::isHash(k.toString()));
    }
    // Nobody else's password moves.
    QCOMPARE(db.outside(QStringLiteral("SELECT kouling FROM yonghu WHERE mingcheng='张三'")),
             (QVariantList{QStringLiteral("Old")}));
}

void TestPasswordChange::failedUpdateLeavesThePasswordAsItWas() {
    TestDatabase db(QStringLiteral("Old"));
    // The trigger aborts every update of the table, so the change gets through all three prompts
    // and fails only when it is written.
    db.outside(QStringLiteral(
        "CREATE TRIGGER t BEFORE UPDATE ON yonghu BEGIN SELECT RAISE(ABORT, 'read-only'); END"));
    ScriptedDialogs dialogs;
    dialogs.inputs = {QStringLiteral("Old"), QStringLiteral("New"), QStringLiteral("New")};
    Clock clock;
    RegisterWindow form(db.database(), dialogs, clock);
    child<QPushButton>(form, "Button10")->click();
    // The database's own error text reaches the operator.
    QCOMPARE(dialogs.texts(QStringLiteral("error")), QStringList{QStringLiteral("read-only")});
    // A later commit must not store it either.
    db.inside(QStringLiteral("DROP TRIGGER t"));
    // Commits while keeping the transaction going. Had the failed change left something pending,
    // this would store it and the old password would stop working.
    db.transaction().commitRetaining();
    QVERIFY(admits(db, QStringLiteral("Old")));
    QVERIFY(!admits(db, QStringLiteral("New")));
}

QTEST_MAIN(TestPasswordChange)
#include "tst_password_change.moc"
