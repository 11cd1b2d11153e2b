#include <sqlite3.h>

#include <QAction>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "core/clock.h"
#include "core/record/recordcheckjob.h"
#include "core/record/recordformat.h"
#include "forms/register/registerwindow.h"
#include "recordfixture.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

const QDateTime fixedNow(QDate(2025, 12, 13), QTime(9, 0, 0));
const QString first = QStringLiteral("20251213070000001");
const QString second = QStringLiteral("20251213070000002");

// Generous: the machines that run the tests are loaded.
constexpr int patience = 20000;

// Runs statements on the file with the SQLite C API, as the sqlite3 shell would.
void editFile(const QString &path, const QString &sql) {
    sqlite3 *handle = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &handle), SQLITE_OK);
    const int code = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    QCOMPARE(code, SQLITE_OK);
}

}  // namespace

// The record checked from the register window: in the background at login, from the 数据 menu,
// a printed ticket's code, and what 过磅记录 shows of it.
class TestRecordCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void loginCheck_data();
    void loginCheck();
    void fullCheck_data();
    void fullCheck();
    void verifyTicket_data();
    void verifyTicket();

private:
    std::unique_ptr<RegisterWindow> openForm() {
        auto form = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
        form->ticketRegister().setOperatorName(QStringLiteral("张三"));
        return form;
    }
    // Waits for the login check of `form` to end and the window to have taken its outcome.
    bool checkAtLogin(RegisterWindow &form) {
        form.checkRecordInBackground();
        auto *job = form.findChild<RecordCheckJob *>();
        if (!job)
            return false;
        // The outcome comes by a posted event: the spy is in time.
        QSignalSpy ended(job, &RecordCheckJob::finished);
        return QTest::qWaitFor([&] { return ended.count() == 1; }, patience);
    }

    QTemporaryDir settingsDir;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RecordFixture> record;
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestRecordCheck::init() {
    // The verified heads go into settings of the test's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings().clear();
    record.reset();
    db.reset();
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
    db->addTicket(first, {{QStringLiteral("车号"), QStringLiteral("冀A12345")},
                          {QStringLiteral("毛重"), 30}});
    db->addTicket(second);
    record = std::make_unique<RecordFixture>(db->path());
    record->startFromStored();
    record->change(first, {{QStringLiteral("皮重"), Value::decimal(10)},
                           {QStringLiteral("净重"), Value::decimal(20)}});
}

// clang-format off
void TestRecordCheck::loginCheck_data() {
    QTest::addColumn<QString>("edit");  // with the sqlite3 shell before the login
    QTest::addColumn<QString>("says");  // in red; empty: nothing is said
    QTest::addColumn<QString>("ticketFinding");  // what 过磅记录 lists for the first ticket
    // A login before the edit found the record clean: the next one starts from its head.
    QTest::addColumn<bool>("verifiedBefore");
    QTest::newRow("clean") << "" << "" << "" << false;
    QTest::newRow("a weight changed")
        << "UPDATE bangdan SET 皮重 = 9 WHERE 票号 = '" + first + "'"
        << "记录校验发现 1 处本程序之外的改动" << "皮重 现为 9，记录为 10" << false;
    QTest::newRow("a weight changed after a clean login")
        << "UPDATE bangdan SET 皮重 = 9 WHERE 票号 = '" + first + "'"
        << "记录校验发现 1 处本程序之外的改动" << "皮重 现为 9，记录为 10" << true;
    QTest::newRow("a record row removed")
        << "DELETE FROM jilu WHERE 序号 = 2"
        << "记录校验发现" << "" << false;
}
// clang-format on

void TestRecordCheck::loginCheck() {
    QFETCH(QString, edit);
    QFETCH(QString, says);
    QFETCH(QString, ticketFinding);
    QFETCH(bool, verifiedBefore);
    if (verifiedBefore) {
        auto before = openForm();
        QVERIFY(checkAtLogin(*before));
        QVERIFY(before->findChild<RecordCheckJob *>()->report().clean());
        QCOMPARE(QSettings().value(QSettings().allKeys().value(0)).toString(),
                 record->head().text());
    }
    if (!edit.isEmpty())
        editFile(db->path(), edit);
    auto form = openForm();
    auto *label = child<QLabel>(form, "RecordCheckLabel");
    QVERIFY(!label->isVisibleTo(form.get()));
    form->checkRecordInBackground();
    QVERIFY(form->findChild<RecordCheckJob *>());
    if (says.isEmpty()) {
        // Clean: the head is kept as verified, and nothing is said.
        QTRY_VERIFY_WITH_TIMEOUT(QSettings().allKeys().size() == 1, patience);
        QCOMPARE(QSettings().value(QSettings().allKeys().value(0)).toString(),
                 record->head().text());
        QVERIFY(!label->isVisibleTo(form.get()));
        // The next login walks only the rows added since.
        record->change(second, {{QStringLiteral("备注"), Value(QStringLiteral("外"))}});
        auto again = openForm();
        QVERIFY(checkAtLogin(*again));
        auto *next = again->findChild<RecordCheckJob *>();
        QVERIFY(next);
        QVERIFY(next->report().incremental);
        QCOMPARE(next->report().rows, 1);
        QVERIFY(next->report().clean());
        QCOMPARE(QSettings().value(QSettings().allKeys().value(0)).toString(),
                 record->head().text());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisibleTo(form.get()), patience);
    QVERIFY2(label->text().startsWith(says), qPrintable(label->text()));
    QVERIFY(label->styleSheet().contains(QStringLiteral("red")));
    // Found again at the next login: no newer head is kept as verified.
    QCOMPARE(QSettings().allKeys().size(), verifiedBefore ? 1 : 0);
    if (verifiedBefore) {
        QVERIFY(form->findChild<RecordCheckJob *>()->report().incremental);
        QCOMPARE(QSettings().value(QSettings().allKeys().value(0)).toString(),
                 record->head().text());
    }

    // 过磅记录 of the first ticket: its record rows, and what was found about it.
    form->tickets().moveTo(0);
    QCOMPARE(form->tickets().value(QStringLiteral("票号")).asText(), first);
    QStringList kinds, contents;
    QString found;
    QTimer::singleShot(0, this, [&] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("WeighLogDialog"))
            return;
        auto *table = child<QTableWidget>(dialog, "RecordTable");
        for (int row = 0; row < table->rowCount(); ++row) {
            kinds << table->item(row, 1)->text();
            contents << table->item(row, 5)->text();
        }
        if (auto *findings = dialog->findChild<QLabel *>(QStringLiteral("RecordFindings")))
            found = findings->text();
        dialog->close();
    });
    child<QAction>(form, "WeighLogAction")->trigger();
    QCOMPARE(kinds, (QStringList{QStringLiteral("起点"), QStringLiteral("修改")}));
    QCOMPARE(contents.value(1), QStringLiteral("皮重 （空） → 10；净重 （空） → 20"));
    QCOMPARE(found.contains(first) && found.contains(ticketFinding), !ticketFinding.isEmpty());
}

// clang-format off
void TestRecordCheck::fullCheck_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("kind");  // of the one message
    QTest::addColumn<QString>("says");
    QTest::newRow("clean") << "" << "plain" << "记录完好：3 行记录、2 张磅单";
    QTest::newRow("a ticket added outside")
        << "INSERT INTO bangdan (票号) VALUES ('20251213070000009')" << "message"
        << "磅单 20251213070000009 不在记录中";
}
// clang-format on

void TestRecordCheck::fullCheck() {
    QFETCH(QString, edit);
    QFETCH(QString, kind);
    QFETCH(QString, says);
    if (!edit.isEmpty())
        editFile(db->path(), edit);
    auto form = openForm();
    child<QAction>(form, "VerifyRecordAction")->trigger();
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(dialogs.shown[0].kind, kind);
    QVERIFY2(dialogs.shown[0].text.contains(says), qPrintable(dialogs.shown[0].text));
    QCOMPARE(child<QLabel>(form, "RecordCheckLabel")->isVisibleTo(form.get()), !edit.isEmpty());
}

// clang-format off
void TestRecordCheck::verifyTicket_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("says");
    QTest::newRow("as printed") << "" << "相符";
    QTest::newRow("net weight changed")
        << "UPDATE bangdan SET 净重 = 21 WHERE 票号 = '" + first + "'"
        << "不符：\n净重：票面为 20，数据库中为 21";
}
// clang-format on

void TestRecordCheck::verifyTicket() {
    QFETCH(QString, edit);
    QFETCH(QString, says);
    const QString code = recordformat::ticketCodeText(record->codeOf(first));
    if (!edit.isEmpty())
        editFile(db->path(), edit);
    auto form = openForm();
    // The scanner types the code and its Enter into the box.
    dialogs.inputs = {code + u'\n'};
    child<QAction>(form, "VerifyTicketAction")->trigger();
    QCOMPARE(dialogs.count(QStringLiteral("input")), 1);
    const QStringList texts = dialogs.texts();
    QVERIFY2(texts.last().startsWith(says), qPrintable(texts.join(u'|')));
}

QTEST_MAIN(TestRecordCheck)
#include "tst_recordcheck.moc"
