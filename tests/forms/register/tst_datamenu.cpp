/*
 * Runs the backup and restore entries of the register window's menu against a real database file,
 * with the file dialogs and message boxes scripted. Paths go into files.answers and replies into
 * dialogs.buttons before an action is triggered, and the action takes them in turn. Afterwards the
 * tests compare the messages shown, the tickets in the grid and the contents of the files. Each
 * test ends by saving through Button4, or checks the menu only, so it is also proved that the
 * window still works on its database afterwards.
 */
#include <QAction>
#include <QDir>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest>

#include "core/backup/backup.h"
#include "core/clock.h"
#include "data/statement.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "scriptedfiles.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

// The suggested backup path is computed from this time, so the clock is fixed to it and the test
// can work out the same path.
const QDateTime fixedNow(QDate(2025, 12, 13), QTime(9, 0, 0));
const QString first = QStringLiteral("20251213070000001");
const QString second = QStringLiteral("20251213070000002");
const QString third = QStringLiteral("20251213070000003");

// The first column of every row of a query on a database file of its own.
QStringList firstColumn(const QString &path, const QString &sql) {
    // Opens a connection of its own, so that a backup copy, or the main file after a restore, is
    // read independently of the register window.
    Connection connection;
    connection.setDatabaseName(path);
    connection.open();
    Statement statement(connection, sql);
    QStringList values;
    while (statement.step())
        values << statement.value(0, FieldKind::Text).asText();
    return values;
}

}  // namespace

// "数据": backup and restore of the database from the register window.
class TestDataMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void menu();
    void backup_data();
    void backup();
    void restore_data();
    void restore();

private:
    // Hands the form to the caller, so it closes at the end of the test, before db is replaced by
    // the next init(). The file chooser is set here because the menu actions would otherwise not
    // use the scripted answers.
    std::unique_ptr<RegisterWindow> openForm() {
        auto form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->setFileChooser(&files);
        return form;
    }
    // Types a remark into the current ticket and leaves it unsaved. A current row below zero is
    // taken as row 0, so the first ticket is edited when none is current.
    bool typeRemark(RegisterWindow &form, const QString &text) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->setData(model->index(std::max(form.tickets().currentRow(), 0),
                                           model->columnOfField(QStringLiteral("备注"))),
                              text);
    }
    // Reads the ticket numbers from the window's dataset, not from the file. They are sorted
    // because the expected lists are in ascending order, whatever order the grid shows.
    static QStringList shownTickets(RegisterWindow &form) {
        QStringList numbers;
        const int key = form.tickets().requireField(QStringLiteral("票号"));
        for (int row = 0; row < form.tickets().rowCount(); ++row)
            numbers << form.tickets().valueAt(row, key).asText();
        numbers.sort();
        return numbers;
    }

    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    ScriptedFileChooser files;
    Clock clock;
};

void TestDataMenu::init() {
    // The old database is released before the new one is made. With the assignment alone, the new
    // one would be built while the old one still existed.
    db.reset();
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    files = ScriptedFileChooser();
    clock.setFixed(fixedNow);
    // Both tickets carry the remark "r", so a remark "x" typed later can be told apart from what
    // was saved.
    db->addTicket(first, {{QStringLiteral("备注"), QStringLiteral("r")}});
    db->addTicket(second, {{QStringLiteral("备注"), QStringLiteral("r")}});
}

void TestDataMenu::menu() {
    auto form = openForm();
    auto *menuBar = child<QMenuBar>(form, "MainMenu");
    QStringList menus;
    for (const QAction *action : menuBar->actions())
        menus << action->text();
    QCOMPARE(menus, (QStringList{QStringLiteral("磅单(&B)"), QStringLiteral("数据(&D)"),
                                 QStringLiteral("统计(&T)"), QStringLiteral("帮助(&H)")}));
    QCOMPARE(child<QAction>(form, "BackupAction")->text(), QStringLiteral("备份数据"));
    QCOMPARE(child<QAction>(form, "RestoreAction")->text(), QStringLiteral("恢复数据"));
    QCOMPARE(child<QAction>(form, "WeighLogAction")->text(), QStringLiteral("过磅记录"));
    // The button panel keeps its twelve buttons where they were.
    QCOMPARE(child<QPushButton>(form, "Button4")->geometry(), QRect(210, 6, 75, 25));
}

// clang-format off
void TestDataMenu::backup_data() {
    QTest::addColumn<bool>("pending");  // a remark typed and not saved
    QTest::addColumn<bool>("chosen");   // false: the save dialog is cancelled
    QTest::addColumn<QString>("shown"); // the one message's kind and start

    // The kind of box differs: a backup with nothing pending ends in a plain box, while a pending
    // remark makes it a message that carries a warning.
    QTest::newRow("nothing pending") << false << true << "plain 数据已备份到";
    QTest::newRow("remark pending") << true << true << "message 数据已备份到";
    QTest::newRow("cancelled") << true << false << "";
}
// clang-format on

void TestDataMenu::backup() {
    QFETCH(bool, pending);
    QFETCH(bool, chosen);
    QFETCH(QString, shown);
    auto form = openForm();
    if (pending)
        QVERIFY(typeRemark(*form, QStringLiteral("x")));
    const QString target = defaultBackupPath(db->path(), fixedNow);
    // An empty path stands for a cancelled save dialog.
    files.answers << (chosen ? target : QString());
    child<QAction>(form, "BackupAction")->trigger();

    // The dialog is offered the default path once, even when the user then cancels.
    QCOMPARE(files.suggested, QStringList{target});
    // Each message is cut to its kind and the first six characters, which is just the length of
    // 数据已备份到; the path that follows is left out.
    QStringList said;
    for (const auto &s : dialogs.shown)
        said << s.kind + u' ' + s.text.left(6);
    QCOMPARE(said, shown.isEmpty() ? QStringList{} : QStringList{shown});
    QCOMPARE(QFile::exists(target), chosen);
    if (!chosen)
        return;
    if (pending)
        QVERIFY(
            dialogs.shown[0].text.contains(QStringLiteral("还没有保存的磅单修改不在这份备份中")));
    // The copy holds the saved tickets only, whole.
    QCOMPARE(checkBackup(target).ticketCount, 2);
    // Both remarks in the copy are still "r", so the typed "x" did not slip into the backup.
    QCOMPARE(firstColumn(target, QStringLiteral("SELECT 备注 FROM bangdan ORDER BY 票号")),
             (QStringList{QStringLiteral("r"), QStringLiteral("r")}));
    // The edit is still there to be saved.
    child<QPushButton>(form, "Button4")->click();
    // One ticket has the remark if one was typed, otherwise none: the backup neither saved the
    // edit nor lost it.
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 备注 = 'x'")),
             QVariantList{pending ? QStringLiteral("1") : QStringLiteral("0")});
}

// clang-format off
void TestDataMenu::restore_data() {
    QTest::addColumn<QString>("file");     // "copy": a backup of the first two tickets
    QTest::addColumn<bool>("pending");     // a remark typed and not saved
    QTest::addColumn<QString>("answers");  // Y and N, in turn
    QTest::addColumn<QStringList>("questions");  // the start of each question asked
    QTest::addColumn<QStringList>("tickets");    // in the grid and the file afterwards
    QTest::addColumn<QString>("last");     // the last message's kind and start

    // The copy holds the first two tickets. After it is taken, the first is deleted and the third
    // added, so the two states share only the second ticket and cannot be confused.
    const QStringList restored{first, second};
    const QStringList current{second, third};
    const QString replace = "用备份";
    QTest::newRow("copy") << "copy" << false << "Y" << QStringList{replace} << restored
                          << "plain 数据已恢复";
    // Two questions come in turn: N declines to save the changed ticket, then Y agrees to replace
    // the data. The remark is lost with the data it belonged to.
    QTest::newRow("copy, unsaved remark dropped") << "copy" << true << "NY"
                          << QStringList{"磅单已修改", replace} << restored << "plain 数据已恢复";
    // The question is also the last message here, since declining ends the action without a
    // further box.
    QTest::newRow("copy, declined") << "copy" << false << "N" << QStringList{replace} << current
                          << "message " + replace;
    // A file that is not a database is turned down before anything is asked, so no answers are
    // queued.
    QTest::newRow("not a database") << "text" << false << "" << QStringList{} << current
                          << "message “";
}
// clang-format on

void TestDataMenu::restore() {
    QFETCH(QString, file);
    QFETCH(bool, pending);
    QFETCH(QString, answers);
    QFETCH(QStringList, questions);
    QFETCH(QStringList, tickets);
    QFETCH(QString, last);
    const QString chosen = QDir(db->dir()).filePath(QStringLiteral("chosen.db"));
    if (file == QLatin1String("copy")) {
        // The copy has to be taken before the tickets are changed below, or a restore would make
        // no visible difference.
        backupDatabase(db->path(), chosen);
    } else {
        QFile text(chosen);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("票号,客户\n");
    }
    // Since the copy: the first ticket deleted, a third one added.
    db->outside(QStringLiteral("DELETE FROM bangdan WHERE 票号 = ?"), {first});
    db->addTicket(third);
    auto form = openForm();
    if (pending)
        QVERIFY(typeRemark(*form, QStringLiteral("x")));
    // The replies are queued in the order in which the questions will come.
    for (const QChar answer : answers)
        dialogs.buttons.push_back(answer == u'Y' ? Answer::Yes : Answer::No);
    files.answers << chosen;
    child<QAction>(form, "RestoreAction")->trigger();

    // Only boxes that ask something are collected; both question styles count, with or without a
    // cancel button.
    QStringList asked;
    for (const auto &s : dialogs.shown)
        if (s.style == MessageStyle::Question || s.style == MessageStyle::QuestionCancel)
            asked << s.text;
    // The counts are compared first, so the loop below can index both lists with the same number.
    QCOMPARE(asked.size(), questions.size());
    for (int i = 0; i < asked.size(); ++i)
        QVERIFY2(asked[i].startsWith(questions[i]), qPrintable(asked[i]));
    // The question must describe the chosen file, not the current data: two tickets, the newest
    // being the second, whose number 20251213070000002 starts with the same date and time.
    if (questions.contains(QStringLiteral("用备份")))
        QVERIFY2(asked.back().contains(QStringLiteral("2 张磅单，最新一张是 2025-12-13 07:00:00")),
                 qPrintable(asked.back()));
    QVERIFY(!dialogs.shown.empty());
    const auto &said = dialogs.shown.back();
    QVERIFY2((said.kind + u' ' + said.text).startsWith(last), qPrintable(said.text));

    QCOMPARE(shownTickets(*form), tickets);
    // The file as it was before the restore is kept beside the backups.
    const QStringList before = QDir(QDir(db->dir()).filePath(QStringLiteral("backup")))
                                   .entryList({QStringLiteral("database-before-restore-*.db")});
    // The first ticket is expected only in the rows that really restore, so its presence tells
    // whether one kept file or none should exist.
    QCOMPARE(before.size(), tickets.contains(first) ? 1 : 0);
    // The file must agree with the grid, so the window is not showing rows left over from before
    // the restore.
    QCOMPARE(firstColumn(db->path(), QStringLiteral("SELECT 票号 FROM bangdan ORDER BY 票号")),
             tickets);
    // The register works on the file as before: an edit is saved.
    QVERIFY(db->transaction().isActive());
    QVERIFY(typeRemark(*form, QStringLiteral("after")));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan WHERE 备注 = 'after'")),
             QVariantList{QStringLiteral("1")});
}

QTEST_MAIN(TestDataMenu)
#include "tst_datamenu.moc"
