#include <sqlite3.h>

#include <QAction>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "core/clock.h"
#include "core/record/recordformat.h"
#include "core/scale/framedecoder.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "forms/register/weighlogdialog.h"
#include "forms/scale/weighingdialog.h"
#include "ptypair.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

const QDateTime fixedNow(QDate(2025, 12, 13), QTime(9, 0, 0));
const QString ticketNumber = QStringLiteral("20251213070000001");

// Generous: the machines that run the tests are loaded.
constexpr int patience = 20000;

}  // namespace

// The weighing log: each saved weight with where it came from, each deleted ticket, written in
// the commit that stores the change.
class TestWeighLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void sources_data();
    void sources();
    void deleteIsRecorded();
    void recordAndChangeInOneCommit_data();
    void recordAndChangeInOneCommit();
    void ticketsLogIsShownReadOnly();
    void longChangeIsShownWhole();

private:
    std::unique_ptr<RegisterWindow> openForm() {
        auto form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->ticketRegister().setOperatorName(QStringLiteral("张三"));
        return form;
    }
    QModelIndex cellOf(RegisterWindow &form, const QString &field) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->index(std::max(form.tickets().currentRow(), 0), model->columnOfField(field));
    }
    // Reads the indicator on the pty in the weighing dialog of `field`'s cell and confirms it.
    bool weighFromScale(RegisterWindow &form, const QString &field, PtyPair &pty,
                        const QByteArray &frame) {
        DBGrid *grid = child<DBGrid>(form, "DBGrid1");
        grid->setCurrentIndex(cellOf(form, field));
        // Becomes true after the second button has been clicked, so a missing dialog and a reading
        // that never settles both come back as false.
        bool confirmed = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<WeighingDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Runs on each way out of the lambda, including the early return of the QTRY check
            // below when the reading never settles.
            const auto close = qScopeGuard([dialog] {
                if (dialog->isVisible())
                    dialog->reject();  // never leave the test waiting on a modal dialog
            });
            child<QPushButton>(dialog, "Button1")->click();
            FrameSender settled(pty, {weightframe::encode(frame)});
            QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog, "Button2")->isEnabled(), patience);
            child<QPushButton>(dialog, "Button2")->click();
            confirmed = true;
        });
        Q_EMIT grid->editButtonClicked();
        return confirmed;
    }
    bool type(RegisterWindow &form, const QString &field, const QString &text) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->setData(cellOf(form, field), text);
    }
    // Each record as "column|old|new|source|operator|time".
    QStringList records() const {
        QStringList rows;
        // coalesce() is needed because in SQLite joining NULL with || gives NULL, which would lose
        // the whole line. The ticket number and the bar after it, 17 + 1 characters, are cut off
        // each row.
        for (const QVariant &row : db->outside(QStringLiteral(
                 "SELECT 票号 || '|' || 列名 || '|' || coalesce(旧值, '') || '|' || "
                 "coalesce(新值, '') || '|' || 来源 || '|' || coalesce(操作员, '') || '|' || "
                 "datetime(时间) FROM guobang_log ORDER BY id")))
            rows << row.toString().mid(ticketNumber.size() + 1);
        return rows;
    }

    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestWeighLog::init() {
    db.reset();
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
}

// clang-format off
void TestWeighLog::sources_data() {
    QTest::addColumn<QString>("typedField");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");

    // Stored: 毛重 30. The scale shows 12.340 t and it is confirmed into 毛重, then:
    QTest::newRow("tare typed") << "皮重" << "8.5" << QStringList{
        "毛重|30|12.34|秤|张三|2025-12-13 09:00:00",
        "皮重||8.5|手工|张三|2025-12-13 09:00:00"};
    // The save compares with the stored 30, so the 12.34 from the scale, overwritten before
    // saving, leaves no trace: one record from 30 to 12.5, marked 手工.
    QTest::newRow("gross edited by hand") << "毛重" << "12.5" << QStringList{
        "毛重|30|12.5|手工|张三|2025-12-13 09:00:00"};
}
// clang-format on

void TestWeighLog::sources() {
    QFETCH(QString, typedField);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    PtyPair pty;
    db->outside(QStringLiteral("UPDATE tongxun SET 端口 = ?, 型号代码 = 1, 单位 = '公斤'"),
                {pty.path()});
    db->addTicket(ticketNumber, {{QStringLiteral("毛重"), 30}});
    auto form = openForm();
    QVERIFY(weighFromScale(*form, QStringLiteral("毛重"), pty, "+0123400"));
    QCOMPARE(form->tickets().text(form->tickets().requireField(QStringLiteral("毛重"))),
             QStringLiteral("12.34"));
    // Nothing has been saved yet at this point: the weight from the scale and the typed one go
    // into the same save, which yields one record per changed column.
    QVERIFY(type(*form, typedField, typed));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 0);
    QCOMPARE(records(), expected);

    // A save with nothing changed records nothing more.
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(records(), expected);
}

void TestWeighLog::deleteIsRecorded() {
    db->addTicket(ticketNumber, {{QStringLiteral("车号"), QStringLiteral("冀A12345")},
                                 {QStringLiteral("毛重"), 30},
                                 {QStringLiteral("皮重"), 10},
                                 {QStringLiteral("净重"), 20}});
    auto form = openForm();
    dialogs.buttons = {Answer::Yes};
    child<QPushButton>(form, "Button3")->click();
    QCOMPARE(db->outside(QStringLiteral("SELECT count(*) FROM bangdan")),
             QVariantList{QStringLiteral("0")});
    // A deletion fills the column name with 删除磅单 and the old value with a summary of the ticket's
    // 车号 and weights; the new value stays empty, hence the two bars in a row.
    QCOMPARE(records(), QStringList{"删除磅单|车号 冀A12345，毛重 30，皮重 10，净重 20||手工|张三|"
                                    "2025-12-13 09:00:00"});
}

// clang-format off
void TestWeighLog::recordAndChangeInOneCommit_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("says");
    QTest::newRow("disk full for the record") << "full" << "database or disk is full";
    QTest::newRow("trigger refuses the record") << "trigger" << "refused by trigger";
    QTest::newRow("reader holds the file at commit") << "reader" << "数据库被其他程序占用";
}
// clang-format on

void TestWeighLog::recordAndChangeInOneCommit() {
    QFETCH(QString, fault);
    QFETCH(QString, says);
    db->addTicket(ticketNumber, {{QStringLiteral("毛重"), 30}});
    auto form = openForm();
    // The change is typed before the fault is set up, so it waits as pending and the fault strikes
    // during the save.
    QVERIFY(type(*form, QStringLiteral("毛重"), QStringLiteral("31")));

    sqlite3 *reader = nullptr;
    if (fault == QLatin1String("full")) {
        // The record takes more pages than the file may grow by: none.
        form->ticketRegister().setOperatorName(QString(5000, u'张'));
        // 5000 characters of three bytes in UTF-8 are about 15,000 bytes, too many for one page of
        // SQLite's default 4096. With the limit set to the present page count, the insert has no
        // page to take. The limit belongs to a connection, hence inside() and not outside().
        const QString pages = db->inside(QStringLiteral("PRAGMA page_count")).value(0).toString();
        db->inside(QStringLiteral("PRAGMA max_page_count = %1").arg(pages));
    } else if (fault == QLatin1String("trigger")) {
        // RAISE(ROLLBACK) ends the whole transaction and not just the insert, so the changed
        // ticket is undone by SQLite before the form handles the error.
        db->outside(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON guobang_log BEGIN "
                           "SELECT RAISE(ROLLBACK, 'refused by trigger'); END"));
    } else {
        // Another program reads: the writes go through, the COMMIT cannot.
        QCOMPARE(sqlite3_open(db->path().toUtf8().constData(), &reader), SQLITE_OK);
        // The explicit BEGIN keeps the read lock after the SELECT has finished; without it the
        // lock would be dropped at once and the commit would succeed.
        QCOMPARE(
            sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM bangdan", nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    // Gives changed tickets and log records as one text: 0/0 is neither, 1/1 is both, and 1/0 or
    // 0/1 would mean they were stored apart.
    const auto storedChanges = [&] {
        return db->outside(
            QStringLiteral("SELECT (SELECT count(*) FROM bangdan WHERE 毛重 = 31) "
                           "|| '/' || (SELECT count(*) FROM guobang_log)"));
    };

    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY2(dialogs.shown[0].text.contains(says), qPrintable(dialogs.shown[0].text));
    QCOMPARE(storedChanges(), QVariantList{QStringLiteral("0/0")});  // neither
    // The typed 31 must still be pending after the failure, otherwise the second save below would
    // have nothing to write.
    QVERIFY(form->tickets().hasPendingChanges());

    if (fault == QLatin1String("full")) {
        db->inside(QStringLiteral("PRAGMA max_page_count = 1000000"));
    } else if (fault == QLatin1String("trigger")) {
        db->outside(QStringLiteral("DROP TRIGGER refuse"));
    } else {
        sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(reader);
    }
    child<QPushButton>(form, "Button4")->click();
    // Still 1: the count includes the first save's message, so the retry added none.
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QCOMPARE(storedChanges(), QVariantList{QStringLiteral("1/1")});  // both, the record once
}

void TestWeighLog::ticketsLogIsShownReadOnly() {
    db->addTicket(ticketNumber, {{QStringLiteral("毛重"), 30}});
    db->addTicket(QStringLiteral("20251213070000002"));
    auto form = openForm();
    form->tickets().moveTo(0);
    // Two separate saves, 30 to 31 and 31 to 32, so the first ticket gets two records. The second
    // ticket's 皮重 record, made below, must not show up in its log.
    for (const QString &weight : {QStringLiteral("31"), QStringLiteral("32")}) {
        QVERIFY(type(*form, QStringLiteral("毛重"), weight));
        child<QPushButton>(form, "Button4")->click();
    }
    form->tickets().moveTo(1);
    QVERIFY(type(*form, QStringLiteral("皮重"), QStringLiteral("9")));
    child<QPushButton>(form, "Button4")->click();
    form->tickets().moveTo(0);

    QStringList shown;
    // Starts as true so that the test fails when the dialog never opens.
    bool editable = true;
    QTimer::singleShot(0, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("WeighLogDialog"))
            return;
        auto *table = child<QTableWidget>(dialog, "WeighLogTable");
        editable = table->editTriggers() != QAbstractItemView::NoEditTriggers;
        for (int row = 0; row < table->rowCount(); ++row) {
            shown << table->item(row, 1)->text() + u' ' + table->item(row, 3)->text();
            editable = editable || (table->item(row, 3)->flags() & Qt::ItemIsEditable);
        }
        dialog->close();
    });
    child<QAction>(form, "WeighLogAction")->trigger();
    // The current ticket's records only, the newest last.
    QCOMPARE(shown, (QStringList{QStringLiteral("毛重 31"), QStringLiteral("毛重 32")}));
    QVERIFY(!editable);
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
}

void TestWeighLog::longChangeIsShownWhole() {
    // A ticket typed in at once: one row changes many columns.
    recordformat::Row changed;
    changed.time = fixedNow;
    changed.operatorName = QStringLiteral("张三");
    changed.version = QStringLiteral("0.2.0");
    changed.kind = QStringLiteral("修改");
    changed.ticket = ticketNumber;
    changed.content = recordformat::changeText({
        {QStringLiteral("客户"), Value(), Value(QStringLiteral("河北省某某建材有限公司"))},
        {QStringLiteral("车号"), Value(), Value(QStringLiteral("冀A12345"))},
        {QStringLiteral("品名"), Value(), Value(QStringLiteral("水泥"))},
        {QStringLiteral("毛重"), Value(), Value::decimal(32.46)},
        {QStringLiteral("毛重日期"), Value(),
         Value::dateTime(QDateTime(QDate(2025, 12, 13), QTime(8, 1)))},
        {QStringLiteral("皮重"), Value(), Value::decimal(12.5)},
        {QStringLiteral("皮重日期"), Value(),
         Value::dateTime(QDateTime(QDate(2025, 12, 13), QTime(8, 9)))},
        {QStringLiteral("净重"), Value(), Value::decimal(19.96)},
    });
    changed.origin = QStringLiteral("毛重=秤;皮重=手工");
    recordformat::Row printed = changed;
    printed.kind = QStringLiteral("打印");
    printed.content = QStringLiteral("第 1 次");
    printed.origin.clear();

    WeighLogDialog dialog(ticketNumber, {}, {changed, printed}, {});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *table = child<QTableWidget>(&dialog, "RecordTable");
    const int content = 5, origin = 6;
    QCOMPARE(table->horizontalHeaderItem(content)->text(), QStringLiteral("内容"));
    // Every column in sight, the 来源 after the long change too.
    QVERIFY(table->columnViewportPosition(origin) + table->columnWidth(origin) <=
            table->viewport()->width());
    QCOMPARE(table->item(0, origin)->text(), changed.origin);
    // The change wrapped onto as many lines as it needs, the short row on one.
    const QString text = table->item(0, content)->text();
    const int wrapped =
        table->fontMetrics()
            .boundingRect(QRect(0, 0, table->columnWidth(content), 10000), Qt::TextWordWrap, text)
            .height();
    QVERIFY2(wrapped > table->fontMetrics().height(), qPrintable(text));
    QVERIFY(table->rowHeight(0) >= wrapped);
    QVERIFY(table->rowHeight(1) < table->rowHeight(0));
}

QTEST_MAIN(TestWeighLog)
#include "tst_weighlog.moc"
