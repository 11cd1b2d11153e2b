#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include "data/query.h"
#include "forms/common/dbgrid.h"
#include "scripteddialogs.h"
#include "testdatabase.h"

// The grid's own keys: row insertion, deletion after a question, and leaving an untouched row.
class TestDBGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void insertAndDownOnTheLastRowStartARow();
    void ctrlDeleteAsksFirst();
    void untouchedRowIsDroppedWhenTheGridIsLeft();
    void typingCommitsThroughTheEditor();
    void typingOnAFilledCellReplacesIt_data();
    void typingOnAFilledCellReplacesIt();
    void cellMarkLeavesTheCellAsItWas();
    void rowMoveRefreshesOnlyTheTwoIndicators_data();
    void rowMoveRefreshesOnlyTheTwoIndicators();

private:
    // Members are destroyed in reverse order, so the window with its grid goes before the query it
    // shows, and the query before the database whose transaction it uses.
    std::unique_ptr<TestDatabase> db;
    ScriptedDialogs dialogs;
    std::unique_ptr<Query> query;
    std::unique_ptr<QWidget> window;
    // Owned by `window` through Qt's parent link, so it dangles once the window is reset.
    DBGrid *grid = nullptr;
    QLineEdit *elsewhere = nullptr;
};

void TestDBGrid::init() {
    grid = nullptr;
    // Users go before what they use: the grid with its window, then the query, then the database.
    window.reset();
    query.reset();
    db.reset();
    db = std::make_unique<TestDatabase>();
    // Assigned anew so that answers and recorded boxes of an earlier test do not carry over.
    dialogs = ScriptedDialogs();
    db->addTicket(QStringLiteral("1"));
    db->addTicket(QStringLiteral("2"));
    query = std::make_unique<Query>(db->transaction());
    query->setSql(QStringLiteral("select 票号, 备注 from bangdan order by 票号"));
    query->open();
    window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    grid = new DBGrid(dialogs, window.get());
    grid->setDataSource(*query);
    // The trailing true makes 票号 read-only, which typingCommitsThroughTheEditor() relies on; 备注
    // stays editable.
    grid->setGridColumns({{QStringLiteral("票号"), 100, DBGrid::CellButton::None, true},
                          {QStringLiteral("备注"), 100}});
    // Puts a value into a new row, so finding 新 in column 0 proves that the grid called the hook.
    grid->onNewRow = [this] { query->setValue(0, Value(QStringLiteral("新"))); };
    elsewhere = new QLineEdit(window.get());
    layout->addWidget(grid);
    layout->addWidget(elsewhere);
    window->show();
    // Keyboard focus needs a window that is really on screen, so the grid gets it only after the
    // exposure.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    grid->setFocus();
}

void TestDBGrid::typingOnAFilledCellReplacesIt_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("plain") << int(DBGrid::CellButton::None);
    QTest::newRow("pick list") << int(DBGrid::CellButton::PickList);
}

void TestDBGrid::typingOnAFilledCellReplacesIt() {
    QFETCH(int, button);
    grid->setGridColumns({{QStringLiteral("票号"), 100, DBGrid::CellButton::None, true},
                          {QStringLiteral("备注"), 100, DBGrid::CellButton(button)}});
    grid->setPickList(QStringLiteral("备注"), {QStringLiteral("甲"), QStringLiteral("乙")});
    query->edit();
    query->setValue(1, Value(QStringLiteral("old")));
    query->post();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    // The first key opens the editor; the rest go where the focus then is.
    QTest::keyClick(grid, Qt::Key_N, Qt::NoModifier);
    QTRY_VERIFY(grid->isTypingInCell());
    QTest::keyClicks(QApplication::focusWidget(), "ew");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(query->value(1).asText(), QStringLiteral("new"));
}

void TestDBGrid::insertAndDownOnTheLastRowStartARow() {
    QCOMPARE(grid->currentIndex().row(), 0);
    QTest::keyClick(grid, Qt::Key_Down);  // not the last row: a plain move
    QCOMPARE(query->rowCount(), 2);
    QCOMPARE(query->currentRow(), 1);
    // Row 1 is the last of two, so the same key now has nowhere to go and appends: the count goes
    // from 2 to 3.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(query->rowCount(), 3);
    QCOMPARE(query->state(), Query::State::Insert);
    QCOMPARE(query->value(0).asText(), QStringLiteral("新"));
    QCOMPARE(grid->currentIndex().row(), 2);
    // Escape takes the new row back, 3 rows to 2, so that the Insert key below is tested from the
    // same start.
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(query->rowCount(), 2);
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(query->rowCount(), 3);
}

void TestDBGrid::ctrlDeleteAsksFirst() {
    // The same key is answered with No first, which must leave both rows, and then with Yes, which
    // removes one from the query.
    dialogs.buttons = {Answer::No};
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(dialogs.shown.size(), std::size_t(1));
    QCOMPARE(dialogs.shown[0].style, MessageStyle::Question);
    QCOMPARE(query->rowCount(), 2);
    dialogs.buttons = {Answer::Yes};
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(query->rowCount(), 1);
    QCOMPARE(query->pendingCount(), 1);  // a pending deletion, written by the next apply
}

void TestDBGrid::untouchedRowIsDroppedWhenTheGridIsLeft() {
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(query->rowCount(), 3);
    elsewhere->setFocus();
    // Polls with the event loop running, so the test does not depend on the row being dropped
    // inside setFocus() itself.
    QTRY_COMPARE(query->rowCount(), 2);
    QCOMPARE(query->state(), Query::State::Browse);
}

void TestDBGrid::typingCommitsThroughTheEditor() {
    grid->setCurrentIndex(grid->model()->index(1, 1));
    QTest::keyClick(grid, Qt::Key_A);  // opens the editor with the key
    // The key press made the editor as a descendant of the grid; without one findChild() returns
    // null and the test stops here.
    auto *editor = grid->findChild<QLineEdit *>();
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("b"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor's commit is queued by the view.
    QTRY_COMPARE(query->valueAt(1, 1).asText(), QStringLiteral("ab"));
    QVERIFY(query->isModified());
    // The read-only column opens no editor.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QTest::keyClicks(grid, QStringLiteral("x"));
    QCOMPARE(query->valueAt(0, 0).asText(), QStringLiteral("1"));
}

// A cell's mark is painted in its corner and named by its tooltip; the cell shows and takes
// its text as any other.
void TestDBGrid::cellMarkLeavesTheCellAsItWas() {
    query->moveTo(1);
    query->edit();
    query->setValue(1, Value(QStringLiteral("旧")));
    query->post();
    const QColor red(220, 0, 0);
    grid->setCellMarker([&](int row, const QString &field) {
        return row == 1 && field == QStringLiteral("备注")
                   ? DBGrid::CellMark{red, QStringLiteral("标记")}
                   : DBGrid::CellMark{};
    });
    const QModelIndex marked = grid->model()->index(1, 1);
    QCOMPARE(grid->cellMark(marked).tip, QStringLiteral("标记"));
    QCOMPARE(grid->cellMark(marked).color, red);
    for (const QModelIndex &plain : {grid->model()->index(0, 1), grid->model()->index(1, 0)})
        QVERIFY(!grid->cellMark(plain).color.isValid());
    const QPoint corner = grid->visualRect(marked).topRight() + QPoint(-1, 1);
    QTRY_COMPARE(grid->viewport()->grab().toImage().pixelColor(corner), red);
    QCOMPARE(marked.data().toString(), QStringLiteral("旧"));

    grid->setCurrentIndex(marked);
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    QTest::keyClick(grid, Qt::Key_N, Qt::NoModifier);
    QTRY_VERIFY(grid->isTypingInCell());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTRY_COMPARE(query->valueAt(1, 1).asText(), QStringLiteral("n"));
    QCOMPARE(grid->cellMark(marked).tip, QStringLiteral("标记"));
}

void TestDBGrid::rowMoveRefreshesOnlyTheTwoIndicators_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Down key in the grid") << true;
    QTest::newRow("the query moved by code") << false;
}

// The current row's mark moves from the old row to the new one, and only those two rows are
// redrawn: a refresh of every row for every move made a walk through a large list quadratic.
void TestDBGrid::rowMoveRefreshesOnlyTheTwoIndicators() {
    QFETCH(bool, byKey);
    QAbstractItemModel *model = grid->model();
    // Connected before the move, as a spy records only the signals sent after its construction.
    QSignalSpy refreshed(model, &QAbstractItemModel::headerDataChanged);
    if (byKey)
        QTest::keyClick(grid, Qt::Key_Down);
    else
        query->next();
    QCOMPARE(query->currentRow(), 1);
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), QString());
    QCOMPARE(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("▶"));
    QList<int> rows;
    for (const QList<QVariant> &signal : refreshed) {
        // The signal carries the orientation, the first and the last section. First and last must
        // be equal, so a single signal covering rows 0 to 1 fails even though it names both rows.
        QCOMPARE(signal.at(0).value<Qt::Orientation>(), Qt::Vertical);
        QCOMPARE(signal.at(1).toInt(), signal.at(2).toInt());
        rows << signal.at(1).toInt();
    }
    QVERIFY(rows.contains(0));
    QVERIFY(rows.contains(1));
}

QTEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
