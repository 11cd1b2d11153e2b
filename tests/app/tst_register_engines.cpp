#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "forms/common/dbgrid.h"
#include "forms/login/logindialog.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {

const QDateTime fixedNow(QDate(2025, 12, 13), QTime(8, 5, 9, 42));
const QStringList engines{QStringLiteral("sqlite"), QStringLiteral("postgresql")};

// One row per engine, for the cases that need nothing else.
void engineRows() {
    QTest::addColumn<QString>("engine");
    for (const QString &engine : engines)
        QTest::newRow(qPrintable(engine)) << engine;
}

}  // namespace

// The operator's day on either engine: the program behaves the same on a database file of its
// own and on a server that several stations share.
class TestRegisterEngines : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void login_data();
    void login();
    void addWeighAndSave_data();
    void addWeighAndSave();
    void search_data();
    void search();
    void todaysView_data();
    void todaysView();

private:
    // Opens the register on a database of the engine the row names; false to skip.
    bool open();
    std::unique_ptr<RegisterWindow> openForm() {
        return std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
    }
    bool type(RegisterWindow &form, const QString &field, const QString &text) {
        QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
        return model->setData(
            model->index(form.tickets().currentRow(), model->columnOfField(field)), text);
    }
    static QStringList numbersShown(const Query &list) {
        QStringList numbers;
        for (int row = 0; row < list.rowCount(); ++row)
            numbers << list.valueAt(row, 0).asText();
        return numbers;
    }

    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestRegisterEngines::init() {
    dialogs = ScriptedDialogs();
    clock.setFixed(fixedNow);
}

void TestRegisterEngines::cleanup() {
    db.reset();
}

bool TestRegisterEngines::open() {
    QFETCH(QString, engine);
    db = TestDatabase::make(engine);
    return db->isValid();
}

// clang-format off
void TestRegisterEngines::login_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("admitted");
    for (const QString &engine : engines) {
        QTest::addRow("%s, right password", qPrintable(engine)) << engine << "" << true;
        QTest::addRow("%s, wrong password", qPrintable(engine)) << engine << "x" << false;
    }
}
// clang-format on

void TestRegisterEngines::login() {
    QFETCH(QString, typed);
    QFETCH(bool, admitted);
    if (!open())
        QSKIP(qPrintable(TestDatabase::skipReason()));
    int mainForms = 0;
    LoginDialog form(db->database(), dialogs, [&] { ++mainForms; });
    form.show();
    child<QLineEdit>(form, "Edit1")->setText(QStringLiteral("操作员"));
    child<QLineEdit>(form, "Edit2")->setText(typed);
    child<QPushButton>(form, "Button1")->click();
    QCOMPARE(mainForms, admitted ? 1 : 0);
    // Refused: told once; admitted: nothing to say (the register can be written).
    QCOMPARE(dialogs.texts(),
             admitted ? QStringList{} : QStringList{QStringLiteral("你输入的口令不正确！")});
}

void TestRegisterEngines::addWeighAndSave_data() {
    engineRows();
}

void TestRegisterEngines::addWeighAndSave() {
    if (!open())
        QSKIP(qPrintable(TestDatabase::skipReason()));
    auto form = openForm();
    form->ticketRegister().setOperatorName(QStringLiteral("张三"));
    child<QPushButton>(form, "Button1")->click();  // "增加磅单"
    QCOMPARE(form->tickets().value(QStringLiteral("票号")).asText(),
             QStringLiteral("20251213080509042"));
    QVERIFY(type(*form, QStringLiteral("车号"), QStringLiteral("豫A12345")));
    QVERIFY(type(*form, QStringLiteral("客户"), QStringLiteral("甲公司")));
    QVERIFY(type(*form, QStringLiteral("毛重"), QStringLiteral("30.5")));
    QVERIFY(type(*form, QStringLiteral("皮重"), QStringLiteral("10.25")));
    QCOMPARE(form->tickets().text(form->tickets().requireField(QStringLiteral("净重"))),
             QStringLiteral("20.25"));
    child<QPushButton>(form, "Button4")->click();  // "保存磅单"
    QCOMPARE(dialogs.texts(), QStringList{});
    QVERIFY(!form->ticketRegister().hasUnsavedWork());
    // Stored and committed: another connection reads it, in whole kilograms either way.
    QCOMPARE(db->outside(QStringLiteral(
                 "SELECT 票号 || '|' || 车号 || '|' || 客户 || '|' || CAST(毛重 * 1000 AS "
                 "INTEGER) || '|' || CAST(皮重 * 1000 AS INTEGER) || '|' || CAST(净重 * 1000 "
                 "AS INTEGER) || '|' || 大写 FROM bangdan")),
             QVariantList{QStringLiteral("20251213080509042|豫A12345|甲公司|30500|10250|20250|"
                                         "贰拾点贰伍")});
    QCOMPARE(db->outside(QStringLiteral("SELECT 列名 || '|' || 新值 || '|' || 操作员 FROM "
                                        "guobang_log ORDER BY id")),
             (QVariantList{QStringLiteral("毛重|30.5|张三"), QStringLiteral("皮重|10.25|张三")}));

    // A later edit of a weight is saved over the stored ticket.
    QVERIFY(type(*form, QStringLiteral("皮重"), QStringLiteral("11")));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(dialogs.texts(), QStringList{});
    QCOMPARE(db->outside(QStringLiteral("SELECT CAST(净重 * 1000 AS INTEGER) FROM bangdan")),
             QVariantList{QStringLiteral("19500")});
}

// clang-format off
void TestRegisterEngines::search_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("button");  // 5 plate, 6 customer
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");  // in the order the tickets were stored

    for (const QString &engine : engines) {
        const QByteArray name = engine.toLocal8Bit();
        const char *e = name.constData();
        QTest::addRow("%s: plate, letters in the other case", e) << engine << 5 << "z6" << QStringList{"20251201000000001"};
        QTest::addRow("%s: plate, mixed case", e) << engine << 5 << "aB" << QStringList{"20251201000000005"};
        QTest::addRow("%s: customer, Latin in any case", e) << engine << 6 << "o'brien" << QStringList{"20251201000000004"};
        QTest::addRow("%s: customer, CJK", e) << engine << 6 << "甲" << QStringList{"20251201000000001", "20251201000000003"};
        QTest::addRow("%s: percent keeps its meaning", e) << engine << 6 << "甲%公司" << QStringList{"20251201000000001", "20251201000000003"};
        QTest::addRow("%s: underscore is any one", e) << engine << 6 << "甲_公司" << QStringList{"20251201000000003"};
        QTest::addRow("%s: backslash is a character", e) << engine << 6 << "a\\b" << QStringList{"20251201000000005"};
        QTest::addRow("%s: no case folding beyond ASCII", e) << engine << 6 << "Ä" << QStringList{};
        QTest::addRow("%s: empty text, every non-null", e) << engine << 5 << "" << QStringList{"20251201000000001", "20251201000000002", "20251201000000003", "20251201000000005"};
        QTest::addRow("%s: nothing found", e) << engine << 6 << "无此客户" << QStringList{};
    }
}
// clang-format on

void TestRegisterEngines::search() {
    QFETCH(int, button);
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    if (!open())
        QSKIP(qPrintable(TestDatabase::skipReason()));
    const auto add = [this](const char *number, const QString &plate, const QString &customer) {
        QVariantMap columns;
        if (!plate.isNull())
            columns.insert(QStringLiteral("车号"), plate);
        if (!customer.isNull())
            columns.insert(QStringLiteral("客户"), customer);
        db->addTicket(QString::fromLatin1(number), columns);
    };
    add("20251201000000001", QStringLiteral("豫Z66666"), QStringLiteral("甲公司"));
    add("20251201000000002", QStringLiteral("鲁B16666"), QStringLiteral("Bär"));
    add("20251201000000003", QStringLiteral("豫A12345"), QStringLiteral("甲乙公司"));
    add("20251201000000004", QString(), QStringLiteral("O'Brien Ltd"));
    add("20251201000000005", QStringLiteral("京Ab999"), QStringLiteral("A\\B 物流"));
    auto form = openForm();
    dialogs.inputs = {typed};
    child<QPushButton>(form, button == 5 ? "Button5" : "Button6")->click();
    QCOMPARE(dialogs.count(QStringLiteral("input")), 1);
    QCOMPARE(dialogs.count(QStringLiteral("error")), 0);
    QCOMPARE(dialogs.count(QStringLiteral("message")), 0);
    QCOMPARE(numbersShown(form->tickets()), found);
}

void TestRegisterEngines::todaysView_data() {
    engineRows();
}

void TestRegisterEngines::todaysView() {
    if (!open())
        QSKIP(qPrintable(TestDatabase::skipReason()));
    for (const char *number : {"20251212235959999", "20251213000000000", "20251213070000001",
                               "20251213235959999", "20251214000000000", "20240101202512130"})
        db->addTicket(QString::fromLatin1(number));
    auto form = openForm();
    QStringList shown = numbersShown(form->tickets());
    shown.sort();
    QCOMPARE(shown,
             (QStringList{QStringLiteral("20251213000000000"), QStringLiteral("20251213070000001"),
                          QStringLiteral("20251213235959999")}));
    // "今日磅单" again after another day began.
    clock.setFixed(fixedNow.addDays(1));
    child<QAction>(form, "TodayAction")->trigger();
    QCOMPARE(numbersShown(form->tickets()), QStringList{QStringLiteral("20251214000000000")});
}

QTEST_MAIN(TestRegisterEngines)
#include "tst_register_engines.moc"
