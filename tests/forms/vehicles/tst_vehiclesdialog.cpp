#include <QApplication>
#include <QInputMethodEvent>
#include <QPushButton>
#include <QtTest>

#include "core/clock.h"
#include "core/register/vehicles.h"
#include "forms/common/dbgrid.h"
#include "forms/vehicles/vehiclesdialog.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

namespace {
const QDateTime now(QDate(2025, 12, 13), QTime(9, 30, 0));
const QDateTime tareWeighed(QDate(2025, 12, 10), QTime(7, 15, 0));
const QString plate = QStringLiteral("冀A12345");
}  // namespace

// "车辆档案": records kept on a file and on a server, as each row's name says.
class TestVehiclesDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void keepsRecords_data();
    void keepsRecords();
    void recordWithoutPlateIsRefused_data();
    void recordWithoutPlateIsRefused();
    void unusableTareIsMarked_data();
    void unusableTareIsMarked();
    void unusableTareIsNotStored_data();
    void unusableTareIsNotStored();
    void serverWithoutTheTable();
    void keptWithTheKeyboardAlone();

private:
    // Writes through the grid's model, without opening a cell editor. It fills the current row, so
    // "AddButton" must be pressed first; the result is false if the model refuses the value.
    bool type(VehiclesDialog &dialog, const QString &field, const QString &text) {
        QueryModel *model = child<DBGrid>(dialog, "VehicleGrid")->queryModel();
        return model->setData(
            model->index(dialog.vehicles().currentRow(), model->columnOfField(field)), text);
    }

    QModelIndex tareCell(VehiclesDialog &dialog, int row) {
        QueryModel *model = child<DBGrid>(dialog, "VehicleGrid")->queryModel();
        return model->index(row, model->columnOfField(QStringLiteral("皮重")));
    }

    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    Clock clock;
};

void TestVehiclesDialog::init() {
    dialogs = ScriptedDialogs();
    clock.setFixed(now);
    db = TestDatabase::forRow();
    TEST_DATABASE_REQUIRE(*db);
}

void TestVehiclesDialog::cleanup() {
    db.reset();
}

void TestVehiclesDialog::keepsRecords_data() {
    addEngineRows();
}

void TestVehiclesDialog::keepsRecords() {
    {
        VehiclesDialog dialog(db->database(), dialogs, clock);
        QVERIFY(dialog.isOpen());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("车辆档案"));
        QTest::mouseClick(child<QPushButton>(dialog, "AddButton"), Qt::LeftButton);
        QVERIFY(type(dialog, QStringLiteral("车号"), QStringLiteral("冀A12345")));
        QVERIFY(type(dialog, QStringLiteral("有效天数"), QStringLiteral("30")));
        QVERIFY(type(dialog, QStringLiteral("客户"), QStringLiteral("宏达建材")));
        QVERIFY(type(dialog, QStringLiteral("核定载重"), QStringLiteral("49")));
        QTest::mouseClick(child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
        QVERIFY2(dialogs.shown.empty(), qPrintable(dialogs.texts().join(u'|')));
        // Saved: closing asks nothing.
        dialog.reject();
        QVERIFY(dialogs.shown.empty());
    }
    const std::optional<vehicles::Vehicle> stored =
        vehicles::find(db->connection(), QStringLiteral("冀A12345"));
    QVERIFY(stored);
    QCOMPARE(stored->validDays, 30);
    QCOMPARE(stored->customer, QStringLiteral("宏达建材"));
    QCOMPARE(stored->ratedLoad.asDecimalUnits(), 490000);
    QVERIFY(stored->tare.isNull());
    QCOMPARE(db->outside(QStringLiteral("select 车号 from cheliang")),
             QVariantList{QStringLiteral("冀A12345")});
}

void TestVehiclesDialog::recordWithoutPlateIsRefused_data() {
    addEngineRows();
}

void TestVehiclesDialog::recordWithoutPlateIsRefused() {
    VehiclesDialog dialog(db->database(), dialogs, clock);
    QTest::mouseClick(child<QPushButton>(dialog, "AddButton"), Qt::LeftButton);
    QVERIFY(type(dialog, QStringLiteral("客户"), QStringLiteral("宏达建材")));
    QTest::mouseClick(child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("第 1 行没有车号：车号不能为空")});
    QCOMPARE(db->outside(QStringLiteral("select count(*) from cheliang")),
             QVariantList{QStringLiteral("0")});
    // Closing with the unsaved record asks; Cancel keeps the window open with it.
    dialogs.clear();
    dialogs.buttons.push_back(Answer::Cancel);
    dialog.show();
    dialog.reject();
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("车辆档案已修改，是否保存？")});
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.vehicles().rowCount(), 1);
}

// clang-format off
void TestVehiclesDialog::unusableTareIsMarked_data() {
    QTest::addColumn<QString>("tare");       // the stored 皮重, as SQL
    QTest::addColumn<QDateTime>("weighed");  // its 皮重日期
    QTest::addColumn<int>("validDays");
    QTest::addColumn<QString>("note");       // the tare cell's tooltip; empty: none
    QTest::addColumn<QString>("refusal");    // saving a change of the record
    const QString kept = QStringLiteral("车号 冀A12345 的%1，不能保存");
    for (const char *e : testEngines) {
        if (QByteArray(e) == "sqlite")
            QTest::addRow("%s: text", e) << "'abc'" << tareWeighed << 0
                                         << "预置皮重无效：不是数字"
                                         << kept.arg(u"预置皮重无效：不是数字");
        QTest::addRow("%s: NaN", e) << "'NaN'" << tareWeighed << 0 << "预置皮重无效：不是数字"
                                    << kept.arg(u"预置皮重无效：不是数字");
        QTest::addRow("%s: negative", e) << "-3" << tareWeighed << 0
                                         << "预置皮重无效：必须大于 0 吨"
                                         << kept.arg(u"预置皮重无效：必须大于 0 吨");
        QTest::addRow("%s: above 200 t", e) << "200.001" << tareWeighed << 0
                                            << "预置皮重无效：超过 200 吨"
                                            << kept.arg(u"预置皮重无效：超过 200 吨");
        QTest::addRow("%s: ahead", e) << "15.2" << now.addDays(1000) << 0
                                      << "预置皮重无效：皮重日期晚于当前时间"
                                      << kept.arg(u"预置皮重无效：皮重日期晚于当前时间");
        QTest::addRow("%s: negative validity", e)
            << "15.2" << tareWeighed << -1 << "预置皮重无效：有效天数小于 0"
            << "车号 冀A12345 的有效天数不能小于 0（0 表示一直有效）";
        QTest::addRow("%s: in range", e) << "15.2" << tareWeighed << 0 << "" << "";
    }
}
// clang-format on

void TestVehiclesDialog::unusableTareIsMarked() {
    QFETCH(QString, tare);
    QFETCH(QDateTime, weighed);
    QFETCH(int, validDays);
    QFETCH(QString, note);
    QFETCH(QString, refusal);
    vehicles::storeTare(db->connection(), plate, Value::decimal(15.2), weighed);
    db->transaction().commitRetaining();
    db->outside(
        QStringLiteral("update cheliang set 皮重 = %1, 有效天数 = ? where 车号 = ?").arg(tare),
        {validDays, plate});
    const QVariantList storedTare = db->outside(QStringLiteral("select 皮重 from cheliang"));

    VehiclesDialog dialog(db->database(), dialogs, clock);
    QVERIFY(dialog.isOpen());
    const QModelIndex cell = tareCell(dialog, 0);
    QCOMPARE(cell.data(Qt::ToolTipRole).toString(), note);
    QCOMPARE(cell.data(QueryModel::NotedRole).toBool(), !note.isEmpty());

    // A record left as it is does not keep another from being saved; only a negative
    // validity, refused on every record, does.
    QTest::mouseClick(child<QPushButton>(dialog, "AddButton"), Qt::LeftButton);
    QVERIFY(type(dialog, QStringLiteral("车号"), QStringLiteral("鲁B99999")));
    QTest::mouseClick(child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    if (validDays >= 0) {
        QVERIFY2(dialogs.shown.empty(), qPrintable(dialogs.texts().join(u'|')));
        QCOMPARE(db->outside(QStringLiteral("select count(*) from cheliang")),
                 QVariantList{QStringLiteral("2")});
    }

    // A change of the record itself is refused while its tare could not be used.
    dialogs.clear();
    dialog.vehicles().first();
    QCOMPARE(dialog.vehicles().value(QStringLiteral("车号")).asText(), plate);
    QVERIFY(type(dialog, QStringLiteral("备注"), QStringLiteral("新车")));
    QTest::mouseClick(child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             refusal.isEmpty() ? QStringList{} : QStringList{refusal});
    QCOMPARE(db->outside(QStringLiteral("select 备注 from cheliang where 车号 = ?"), {plate}),
             QVariantList{refusal.isEmpty() ? QVariant(QStringLiteral("新车")) : QVariant()});
    QCOMPARE(db->outside(QStringLiteral("select 皮重 from cheliang where 车号 = ?"), {plate}),
             storedTare);
}

// clang-format off
void TestVehiclesDialog::unusableTareIsNotStored_data() {
    QTest::addColumn<QString>("tare");      // typed
    QTest::addColumn<QString>("weighed");   // typed
    QTest::addColumn<QString>("ratedLoad"); // typed
    QTest::addColumn<QString>("refusal");   // empty: stored
    const QString refused = QStringLiteral("车号 冀A12345 的预置皮重无效：%1，不能保存");
    for (const char *e : testEngines) {
        QTest::addRow("%s: nought", e) << "0" << "2025-12-10 07:15:00" << ""
                                       << refused.arg(u"必须大于 0 吨");
        QTest::addRow("%s: negative", e) << "-2" << "2025-12-10 07:15:00" << ""
                                         << refused.arg(u"必须大于 0 吨");
        QTest::addRow("%s: above 200 t", e) << "200.001" << "2025-12-10 07:15:00" << ""
                                            << refused.arg(u"超过 200 吨");
        QTest::addRow("%s: above the rated load", e) << "45" << "2025-12-10 07:15:00" << "40"
                                                     << refused.arg(u"超过核定载重 40 吨");
        QTest::addRow("%s: ahead", e) << "15.2" << "2028-09-08 07:15:00" << ""
                                      << refused.arg(u"皮重日期晚于当前时间");
        QTest::addRow("%s: without a time", e) << "15.2" << "" << ""
                                               << refused.arg(u"没有有效的皮重日期");
        QTest::addRow("%s: in range", e) << "15.2" << "2025-12-10 07:15:00" << "40" << "";
    }
}
// clang-format on

void TestVehiclesDialog::unusableTareIsNotStored() {
    QFETCH(QString, tare);
    QFETCH(QString, weighed);
    QFETCH(QString, ratedLoad);
    QFETCH(QString, refusal);
    VehiclesDialog dialog(db->database(), dialogs, clock);
    QTest::mouseClick(child<QPushButton>(dialog, "AddButton"), Qt::LeftButton);
    QVERIFY(type(dialog, QStringLiteral("车号"), plate));
    QVERIFY(type(dialog, QStringLiteral("皮重"), tare));
    QVERIFY(type(dialog, QStringLiteral("皮重日期"), weighed));
    QVERIFY(type(dialog, QStringLiteral("核定载重"), ratedLoad));
    // Marked while it is typed, before any save.
    QCOMPARE(tareCell(dialog, 0).data(QueryModel::NotedRole).toBool(), !refusal.isEmpty());
    QTest::mouseClick(child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             refusal.isEmpty() ? QStringList{} : QStringList{refusal});
    QCOMPARE(db->outside(QStringLiteral("select count(*) from cheliang")),
             QVariantList{refusal.isEmpty() ? QStringLiteral("1") : QStringLiteral("0")});
}

void TestVehiclesDialog::serverWithoutTheTable() {
    db = TestDatabase::make(QStringLiteral("postgresql"));
    TEST_DATABASE_REQUIRE(*db);
    // A server made before the vehicle records: the program works on, without them.
    db->outside(QStringLiteral("drop table cheliang"));
    VehiclesDialog dialog(db->database(), dialogs, clock);
    QVERIFY(!dialog.isOpen());
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("还没有车辆档案表")));
    QVERIFY(!vehicles::find(db->connection(), QStringLiteral("冀A12345")));
}

// On a file: the dialog's keys, each pressed where the focus is.
void TestVehiclesDialog::keptWithTheKeyboardAlone() {
    db = std::make_unique<TestDatabase>();
    VehiclesDialog dialog(db->database(), dialogs, clock);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *grid = child<DBGrid>(dialog, "VehicleGrid");
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    const auto type = [&](const QString &text) {
        press(Qt::Key_F2);
        QTRY_VERIFY(grid->isTypingInCell());
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(QApplication::focusWidget(), &typed);
    };
    QTRY_VERIFY(QApplication::focusWidget());
    // 增加: the plate's cell, where the operator types.
    press(Qt::Key_N, Qt::ControlModifier);
    QTRY_VERIFY(grid->hasFocus());
    QueryModel *model = grid->queryModel();
    QCOMPARE(grid->currentIndex().column(), model->columnOfField(QStringLiteral("车号")));
    type(plate);
    // Saved with the text still in the editor.
    press(Qt::Key_S, Qt::ControlModifier);
    QTRY_COMPARE(db->outside(QStringLiteral("select 车号 from cheliang")), QVariantList{plate});
    // Out of the grid to the buttons, and back.
    press(Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(child<QPushButton>(dialog, "AddButton")));
    press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(grid->hasFocus());
    press(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(),
                 static_cast<QWidget *>(child<QPushButton>(dialog, "CloseButton")));
    // A row the grid starts (Insert) begins at its plate too, whatever column was current.
    press(Qt::Key_Tab, Qt::ControlModifier);
    QTRY_VERIFY(grid->hasFocus());
    grid->setCurrentIndex(model->index(0, model->columnOfField(QStringLiteral("备注"))));
    press(Qt::Key_Insert);
    QTRY_COMPARE(dialog.vehicles().rowCount(), 2);
    QCOMPARE(grid->currentIndex().column(), model->columnOfField(QStringLiteral("车号")));
    type(QStringLiteral("鲁C33333"));
    press(Qt::Key_Return);
    QTRY_VERIFY(!grid->isTypingInCell());
    // Posted by moving on, the record is unsaved: Esc asks, and Cancel keeps the dialog open.
    press(Qt::Key_Up);
    QTRY_COMPARE(dialog.vehicles().pendingCount(), 1);
    dialogs.buttons = {Answer::Cancel};
    press(Qt::Key_Escape);
    QTRY_COMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(dialog.isVisible());
    // Yes saves it and closes.
    dialogs.buttons = {Answer::Yes};
    press(Qt::Key_Escape);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(db->outside(QStringLiteral("select count(*) from cheliang")),
             QVariantList{QStringLiteral("2")});
}

QTEST_MAIN(TestVehiclesDialog)
#include "tst_vehiclesdialog.moc"
