/*
 * Types weights into the register grid and checks what the form derives from them: the weight's
 * time stamp, the net weight and the net weight in Chinese capitals. A test stores tickets, opens
 * the form with openForm(), enters text with type() and reads the row back with cell(), often
 * pressing save to compare the database too. Opening is tested on its own, since it also brings
 * the capitals in line with the stored net weight and leaves a pending change where they differed.
 */
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "forms/common/dbgrid.h"
#include "forms/register/registerwindow.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QDateTime loadTime(QDate(2025, 12, 13), QTime(8, 0, 0));
// Set by openForm() once the form is built. A stamp made by typing reads 09:30:15, while one made
// during opening would read 08:00:00.
const QDateTime typeTime(QDate(2025, 12, 13), QTime(9, 30, 15));
const QString number = QStringLiteral("20251213070000001");
}  // namespace

// The rules that keep a ticket's time stamps, net weight and capitals in step with its weights.
class TestWeightRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void typingAWeightRunsTheRules();
    void rowBeingInsertedIsTested();
    void entriesInOneEdit_data();
    void entriesInOneEdit();
    void entryAfterAnEarlierEditOfTheRow();
    void textThatIsNoNumberIsRefusedByTheField();
    void openingRecomputesEveryRow();
    void ticketsNotWeighedYetOpenWithoutError();
    void weightsDeclaredAsText_data();
    void weightsDeclaredAsText();
    void storedWeightBeyondRangeIsNeverComputedWith();
    void openingRewritesNoStoredValue_data();
    void openingRewritesNoStoredValue();

private:
    std::unique_ptr<RegisterWindow> openForm();
    // Types a text into a cell of the current row through the grid's model.
    bool type(const QString &field, const QString &text);
    QString cell(const QString &field) {
        return form->tickets().text(form->tickets().requireField(field));
    }

    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
    // Declared last and so destroyed first, before the database, dialogs and clock it was built
    // on.
    std::unique_ptr<RegisterWindow> form;
};

void TestWeightRules::init() {
    // The form goes before the database it was opened on is replaced by the assignment below.
    form.reset();
    db = std::make_unique<TestDatabase>();
    dialogs = ScriptedDialogs();
    clock.setFixed(loadTime);
}

std::unique_ptr<RegisterWindow> TestWeightRules::openForm() {
    auto f = std::make_unique<RegisterWindow>(db->database(), dialogs, clock);
    clock.setFixed(typeTime);
    return f;
}

bool TestWeightRules::type(const QString &field, const QString &text) {
    QueryModel *model = child<DBGrid>(form, "DBGrid1")->queryModel();
    const int row = form->tickets().currentRow();
    return model->setData(model->index(row, model->columnOfField(field)), text);
}

void TestWeightRules::typingAWeightRunsTheRules() {
    // The rules themselves are tested against the register (tst_ticketregister); here, that a
    // weight typed into the grid reaches them and what they compute is what a save writes.
    db->addTicket(number, {{QStringLiteral("毛重"), 30},
                           {QStringLiteral("皮重"), 50},
                           {QStringLiteral("净重"), 20},
                           {QStringLiteral("大写"), QStringLiteral("贰拾")}});
    form = openForm();
    // The net weight is the difference without its sign: 30 against 50 was stored as 20, and 40
    // against 50 must give 10, in capitals 壹拾.
    QVERIFY(type(QStringLiteral("毛重"), QStringLiteral("40")));
    QCOMPARE(cell(QStringLiteral("净重")), QStringLiteral("10"));
    QCOMPARE(cell(QStringLiteral("毛重日期")), QStringLiteral("2025-12-13 09:30:15"));
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(db->outside(QStringLiteral("SELECT 大写 FROM bangdan")).value(0).toString(),
             QStringLiteral("壹拾"));
    QVERIFY(dialogs.shown.empty());
}

void TestWeightRules::rowBeingInsertedIsTested() {
    form = openForm();
    // The database holds no ticket here, so the rules run on a row that has no stored weights to
    // compare with.
    child<DBGrid>(form, "DBGrid1")->insertRow();
    QVERIFY(type(QStringLiteral("毛重"), QStringLiteral("30")));
    QCOMPARE(cell(QStringLiteral("毛重日期")), QStringLiteral("2025-12-13 09:30:15"));
    // Weighed once: no net weight yet.
    QCOMPARE(cell(QStringLiteral("净重")), QString());
    QCOMPARE(cell(QStringLiteral("大写")), QString());
    QVERIFY(type(QStringLiteral("皮重"), QStringLiteral("12.5")));
    QCOMPARE(cell(QStringLiteral("净重")), QStringLiteral("17.5"));
    QCOMPARE(cell(QStringLiteral("大写")), QStringLiteral("壹拾柒点伍"));
}

// clang-format off
void TestWeightRules::entriesInOneEdit_data() {
    QTest::addColumn<QStringList>("entries");  // typed into 毛重 one after another
    QTest::addColumn<QString>("gross");
    QTest::addColumn<QString>("net");
    QTest::addColumn<QString>("capitals");
    QTest::addColumn<QString>("stamp");        // 毛重日期 afterwards
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("pending");         // the row holds a change to save

    // entriesInOneEdit() moves the clock on by 60 seconds after each entry, so the stamp shows
    // which entry last changed the weight.
    const QString first = QStringLiteral("2025-12-13 09:30:15");
    const QString second = QStringLiteral("2025-12-13 09:31:15");
    // The stored weight typed back after another: the net weight follows it back.
    QTest::newRow("40 then 30") << QStringList{"40", "30"} << "30" << "20" << "贰拾" << second << 0 << true;
    // A refused entry goes back to the stored weight, and the net weight follows it back.
    QTest::newRow("40 then 100000") << QStringList{"40", "100000"} << "30" << "20" << "贰拾" << second << 1 << true;
    // The refused entry leaves the stored 30 as it was, so there is no stamp and nothing to save.
    // After 40, by contrast, going back to 30 is itself a change and is stamped.
    QTest::newRow("100000 alone") << QStringList{"100000"} << "30" << "20" << "贰拾" << QString() << 1 << false;
    QTest::newRow("the shown weight again") << QStringList{"30"} << "30" << "20" << "贰拾" << QString() << 0 << false;
    // The second 40 changes nothing, so the stamp stays at the first entry's 09:30:15.
    QTest::newRow("40, 40 again") << QStringList{"40", "40"} << "40" << "10" << "壹拾" << first << 0 << true;
}
// clang-format on

void TestWeightRules::entriesInOneEdit() {
    QFETCH(QStringList, entries);
    QFETCH(QString, gross);
    QFETCH(QString, net);
    QFETCH(QString, capitals);
    QFETCH(QString, stamp);
    QFETCH(int, refusals);
    QFETCH(bool, pending);
    db->addTicket(number, {{QStringLiteral("毛重"), 30},
                           {QStringLiteral("皮重"), 50},
                           {QStringLiteral("净重"), 20},
                           {QStringLiteral("大写"), QStringLiteral("贰拾")}});
    form = openForm();
    for (const QString &entry : entries) {
        type(QStringLiteral("毛重"), entry);
        clock.setFixed(clock.now().addSecs(60));
    }
    QCOMPARE(cell(QStringLiteral("毛重")), gross);
    QCOMPARE(cell(QStringLiteral("净重")), net);
    QCOMPARE(cell(QStringLiteral("大写")), capitals);
    QCOMPARE(cell(QStringLiteral("毛重日期")), stamp);
    QCOMPARE(dialogs.count(QStringLiteral("message")), refusals);
    // The edit of the row is finished before the pending state is read, so that the entries count
    // as they would for a save.
    form->tickets().checkBrowseMode();
    QCOMPARE(form->tickets().hasPendingChanges(), pending);

    // What a save writes is what the row shows.
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(
        db->outside(QStringLiteral("SELECT printf('%g|%g|%s', 毛重, 净重, 大写) FROM bangdan")),
        (QVariantList{QStringList{gross, net, capitals}.join(u'|')}));
}

void TestWeightRules::entryAfterAnEarlierEditOfTheRow() {
    // The row was left with 40 (a pending change) and is edited again: 30 is a change from 40.
    db->addTicket(number, {{QStringLiteral("毛重"), 30},
                           {QStringLiteral("皮重"), 50},
                           {QStringLiteral("净重"), 20},
                           {QStringLiteral("大写"), QStringLiteral("贰拾")}});
    form = openForm();
    type(QStringLiteral("毛重"), QStringLiteral("40"));
    form->tickets().post();
    QCOMPARE(cell(QStringLiteral("净重")), QStringLiteral("10"));
    form->tickets().edit();
    // Typing 30 matches the stored value but not the row's current 40. Were it compared with the
    // stored value, the entry would pass as no change and the net weight would stay at 10.
    type(QStringLiteral("毛重"), QStringLiteral("30"));
    QCOMPARE(cell(QStringLiteral("净重")), QStringLiteral("20"));
    QCOMPARE(cell(QStringLiteral("大写")), QStringLiteral("贰拾"));
}

void TestWeightRules::textThatIsNoNumberIsRefusedByTheField() {
    db->addTicket(
        number,
        {{QStringLiteral("毛重"), 30}, {QStringLiteral("皮重"), 50}, {QStringLiteral("净重"), 20}});
    form = openForm();
    // The second character is the letter O and not a zero. The refusal comes as an error, not as
    // the message that a weight of 100000 brings, and the rules do not run: no stamp, net weight
    // still 20.
    QVERIFY(!type(QStringLiteral("毛重"), QStringLiteral("3O")));
    QCOMPARE(dialogs.count(QStringLiteral("error")), 1);
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("3O")));
    QCOMPARE(cell(QStringLiteral("毛重")), QStringLiteral("30"));
    QCOMPARE(cell(QStringLiteral("净重")), QStringLiteral("20"));
    QCOMPARE(cell(QStringLiteral("毛重日期")), QString());
}

void TestWeightRules::openingRecomputesEveryRow() {
    // Net weights 10, 20 and 30 with the outdated capitals 旧, so each row has something to correct
    // on opening.
    for (int i = 1; i <= 3; ++i)
        db->addTicket(
            QStringLiteral("2025121307000000%1").arg(i),
            {{QStringLiteral("净重"), 10 * i}, {QStringLiteral("大写"), QStringLiteral("旧")}});
    form = openForm();
    Query &list = form->tickets();
    QCOMPARE(list.pendingCount(), 3);
    QCOMPARE(list.currentRow(), 2);
    child<QPushButton>(form, "Button4")->click();
    QCOMPARE(
        db->outside(QStringLiteral("SELECT 大写 FROM bangdan ORDER BY 票号")),
        (QVariantList{QStringLiteral("壹拾"), QStringLiteral("贰拾"), QStringLiteral("叁拾")}));

    // An empty list leaves nothing pending.
    db->database().transaction().commitRetaining();
    list.close();
    list.setSql(QStringLiteral("select * from bangdan where 0"));
    list.open();
    QCOMPARE(list.pendingCount(), 0);
}

void TestWeightRules::ticketsNotWeighedYetOpenWithoutError() {
    // Tickets 1 and 3 have a net weight without capitals and get 伍 and 柒; the one between them has
    // neither and must not stop the others.
    db->addTicket(QStringLiteral("20251213070000001"), {{QStringLiteral("净重"), 5}});
    db->addTicket(QStringLiteral("20251213070000002"));  // added, not weighed
    db->addTicket(QStringLiteral("20251213070000003"), {{QStringLiteral("净重"), 7}});
    db->outside(QStringLiteral("INSERT INTO xinxi (分类, 名称) VALUES ('客户', '甲')"));
    form = openForm();
    QCOMPARE(dialogs.shown.size(), std::size_t(0));
    Query &list = form->tickets();
    // The ticket not weighed yet already has the capitals it should: no change for it.
    QCOMPARE(list.pendingCount(), 2);
    QCOMPARE(child<DBGrid>(form, "DBGrid1")->pickList(QStringLiteral("客户")),
             QStringList{QStringLiteral("甲")});
    QStringList capitals;
    for (int row = 0; row < 3; ++row)
        capitals << list.valueAt(row, list.requireField(QStringLiteral("大写"))).asText();
    // Sorted so the check does not depend on the row order; the empty text of the unweighed ticket
    // comes first.
    capitals.sort();
    QCOMPARE(capitals, (QStringList{QString(), QStringLiteral("伍"), QStringLiteral("柒")}));
}

void TestWeightRules::weightsDeclaredAsText_data() {
    QTest::addColumn<QString>("tare");
    QTest::addColumn<QString>("net");    // after 毛重 40 is typed
    QTest::addColumn<QString>("error");  // part of the message, if any
    QTest::newRow("number") << QStringLiteral("50") << QStringLiteral("10") << QString();
    // A tare of abc cannot be subtracted: the net weight stays empty and the text shown says it is
    // no number, 不是数值.
    QTest::newRow("no number") << QStringLiteral("abc") << QString() << QStringLiteral("不是数值");
}

void TestWeightRules::weightsDeclaredAsText() {
    // A file made elsewhere: weight columns declared TEXT or with no type at all.
    QFETCH(QString, tare);
    QFETCH(QString, net);
    QFETCH(QString, error);
    // sqlite_master keeps the CREATE TABLE text as it was given. The replacements below must match
    // its wording exactly, as replace() leaves the string alone when it finds nothing and the
    // columns would stay NUMERIC.
    QString schema = db->outside(QStringLiteral("SELECT sql FROM sqlite_master WHERE "
                                                "name='bangdan'"))
                         .value(0)
                         .toString();
    schema.replace(QStringLiteral("毛重 NUMERIC(8,3)"), QStringLiteral("毛重 TEXT"));
    schema.replace(QStringLiteral("皮重 NUMERIC(8,3)"), QStringLiteral("皮重"));
    schema.replace(QStringLiteral("净重 NUMERIC(8,3)"), QStringLiteral("净重 TEXT"));
    db->outside(QStringLiteral("DROP TABLE bangdan"));
    db->outside(schema);
    // Added after the table is rebuilt. The weights are passed as text, and such columns keep them
    // as text: TEXT by its affinity, and a column without a type because SQLite then converts
    // nothing.
    db->addTicket(number,
                  {{QStringLiteral("毛重"), QStringLiteral("30")}, {QStringLiteral("皮重"), tare}});
    form = openForm();
    type(QStringLiteral("毛重"), QStringLiteral("40"));
    QCOMPARE(cell(QStringLiteral("净重")), net);
    if (error.isEmpty())
        QVERIFY(dialogs.shown.empty());
    else
        QVERIFY(dialogs.texts().join(u'|').contains(error));
}

void TestWeightRules::storedWeightBeyondRangeIsNeverComputedWith() {
    db->addTicket(number, {{QStringLiteral("皮重"), -1e300}});
    form = openForm();
    type(QStringLiteral("毛重"), QStringLiteral("40"));
    QVERIFY(dialogs.texts().join(u'|').contains(QStringLiteral("超出可计算的范围")));
    QCOMPARE(cell(QStringLiteral("净重")), QString());
    QCOMPARE(cell(QStringLiteral("皮重")), QStringLiteral("-1E300"));
    child<QPushButton>(form, "Button4")->click();
    // Compared inside SQL so that the stored number is tested exactly, without a detour through
    // text.
    QCOMPARE(db->outside(QStringLiteral("SELECT 皮重 = -1e300 FROM bangdan")),
             QVariantList{QStringLiteral("1")});
}

// clang-format off
void TestWeightRules::openingRewritesNoStoredValue_data() {
    QTest::addColumn<QVariant>("gross");
    QTest::addColumn<QVariant>("tare");
    QTest::addColumn<QVariant>("net");
    QTest::addColumn<QVariant>("capitals");
    QTest::addColumn<int>("pending");

    QTest::newRow("capitals current") << QVariant(32.46) << QVariant(12.58) << QVariant(19.88) << QVariant("壹拾玖点捌捌") << 0;
    // 30 minus 50 is -20, yet the stored 20 with matching capitals counts as correct, so the row
    // is not touched.
    QTest::newRow("stored the old way") << QVariant(30) << QVariant(50) << QVariant(20) << QVariant("贰拾") << 0;
    // The weights would give 19.88, but the stored -19.88 stands: opening derives the capitals
    // from the stored net weight and does not recompute it from gross and tare.
    QTest::newRow("negative kept") << QVariant(32.46) << QVariant(12.58) << QVariant(-19.88) << QVariant("负壹拾玖点捌捌") << 0;
    QTest::newRow("not weighed") << QVariant() << QVariant() << QVariant() << QVariant() << 0;
    // The capitals 旧 do not match 19.88, so this case alone gets a pending change; the net weight
    // itself is still compared unchanged at the end.
    QTest::newRow("capitals stale") << QVariant(32.46) << QVariant(12.58) << QVariant(19.88) << QVariant("旧") << 1;
}
// clang-format on

void TestWeightRules::openingRewritesNoStoredValue() {
    QFETCH(QVariant, gross);
    QFETCH(QVariant, tare);
    QFETCH(QVariant, net);
    QFETCH(QVariant, capitals);
    QFETCH(int, pending);
    db->addTicket(number, {{QStringLiteral("毛重"), gross},
                           {QStringLiteral("皮重"), tare},
                           {QStringLiteral("净重"), net},
                           {QStringLiteral("大写"), capitals}});
    form = openForm();
    QCOMPARE(form->tickets().pendingCount(), pending);
    // A corrected row waits as a pending change, not as an edit still open in the current row.
    QCOMPARE(form->tickets().isModified(), false);
    QCOMPARE(cell(QStringLiteral("净重")),
             net.isNull() ? QString() : QString::number(net.toDouble()));
}

QTEST_MAIN(TestWeightRules)
#include "tst_weight_rules.moc"
