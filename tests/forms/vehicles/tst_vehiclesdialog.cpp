/*
 * Works the vehicle records window as a user would: add a row, fill in cells, save, close. What
 * was stored is then read back from the database, not from the window. init() makes a new database
 * and clears the scripted dialogs before each row, and cleanup() drops the database afterwards.
 * Message boxes are answered and recorded by ScriptedDialogs, so a test queues its answer before
 * the step that asks.
 */
#include <QPushButton>
#include <QtTest>

#include "core/register/vehicles.h"
#include "forms/common/dbgrid.h"
#include "forms/vehicles/vehiclesdialog.h"
#include "scripteddialogs.h"
#include "testdatabase.h"
#include "widgets.h"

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
    void serverWithoutTheTable();

private:
    // Writes through the grid's model, without opening a cell editor. It fills the current row, so
    // "AddButton" must be pressed first; the result is false if the model refuses the value.
    bool type(VehiclesDialog &dialog, const QString &field, const QString &text) {
        QueryModel *model = child<DBGrid>(dialog, "VehicleGrid")->queryModel();
        return model->setData(
            model->index(dialog.vehicles().currentRow(), model->columnOfField(field)), text);
    }

    // Replaced for each row. A dialog built on it is local to its test and is gone before
    // cleanup() resets this.
    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
};

void TestVehiclesDialog::init() {
    dialogs = ScriptedDialogs();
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
        // The block destroys the dialog before the record is looked up, so the checks below cannot
        // be met by something the window still holds.
        VehiclesDialog dialog(db->database(), dialogs);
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
    // The load typed as 49 is held in ten-thousandths: 49 × 10000 = 490000.
    QCOMPARE(stored->ratedLoad.asDecimalUnits(), 490000);
    // A cell left blank is stored as null, not as a tare of zero.
    QVERIFY(stored->tare.isNull());
    // A second look by plain SQL. The list has one element, so exactly one row was written.
    QCOMPARE(db->outside(QStringLiteral("select 车号 from cheliang")),
             QVariantList{QStringLiteral("冀A12345")});
}

void TestVehiclesDialog::recordWithoutPlateIsRefused_data() {
    addEngineRows();
}

void TestVehiclesDialog::recordWithoutPlateIsRefused() {
    VehiclesDialog dialog(db->database(), dialogs);
    QTest::mouseClick(child<QPushButton>(dialog, "AddButton"), Qt::LeftButton);
    QVERIFY(type(dialog, QStringLiteral("客户"), QStringLiteral("宏达建材")));
    QTest::mouseClick(child<QPushButton>(dialog, "SaveButton"), Qt::LeftButton);
    // The message counts rows from 1, and the customer's name alone does not make a record. The
    // count below shows that nothing was written.
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("第 1 行没有车号：车号不能为空")});
    QCOMPARE(db->outside(QStringLiteral("select count(*) from cheliang")),
             QVariantList{QStringLiteral("0")});
    // Closing with the unsaved record asks; Cancel keeps the window open with it.
    dialogs.clear();
    // Must be queued before reject(), which asks its question during the call.
    dialogs.buttons.push_back(Answer::Cancel);
    // Needed for the check below: a dialog never shown would not be visible whether or not Cancel
    // worked.
    dialog.show();
    dialog.reject();
    QCOMPARE(dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("车辆档案已修改，是否保存？")});
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.vehicles().rowCount(), 1);
}

void TestVehiclesDialog::serverWithoutTheTable() {
    // Takes the place of the database made by init(), because this case concerns a server only.
    db = TestDatabase::make(QStringLiteral("postgresql"));
    TEST_DATABASE_REQUIRE(*db);
    // A server made before the vehicle records: the program works on, without them.
    db->outside(QStringLiteral("drop table cheliang"));
    VehiclesDialog dialog(db->database(), dialogs);
    // The constructor reports the missing table in one message and leaves the dialog closed to
    // use; it does not throw.
    QVERIFY(!dialog.isOpen());
    QCOMPARE(dialogs.count(QStringLiteral("message")), 1);
    QVERIFY(dialogs.shown[0].text.contains(QStringLiteral("还没有车辆档案表")));
    // A lookup without the table gives an empty result, so callers see the same as for an unknown
    // plate.
    QVERIFY(!vehicles::find(db->connection(), QStringLiteral("冀A12345")));
}

QTEST_MAIN(TestVehiclesDialog)
#include "tst_vehiclesdialog.moc"
