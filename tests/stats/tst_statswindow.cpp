#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "core/clock.h"
#include "forms/stats/statswindow.h"
#include "forms/stats/totalsmodel.h"
#include "scripteddialogs.h"
#include "scriptedfiles.h"
#include "ticketfixture.h"

namespace {

// The first column of a view, top to bottom, as shown.
QStringList shownKeys(const QTableView *view) {
    QStringList keys;
    for (int r = 0; r < view->model()->rowCount(); ++r)
        keys << view->model()->index(r, 0).data().toString();
    return keys;
}

// Members are destroyed in reverse order, so the window, declared last, goes before the database,
// dialogs, chooser and clock it was built with. Keep it last when adding members.
struct Fixture {
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScriptedFileChooser files;
    Clock clock;
    std::unique_ptr<StatsWindow> window;

    Fixture() {
        addFixtureTickets(db);
        // The clock is fixed before the window is built because the window takes its opening dates
        // from it: both date fields start at 2 December 2025.
        clock.setFixed(QDateTime(QDate(2025, 12, 2), QTime(10, 0)));
        window = std::make_unique<StatsWindow>(db.connection(), dialogs, files, clock);
        window->show();
    }
    void query(const QDate &first, const QDate &last) {
        window->firstDay->setDate(first);
        window->lastDay->setDate(last);
        QTest::mouseClick(window->queryButton, Qt::LeftButton);
    }
};

}  // namespace

class TestStatsWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensOnToday();
    void rangeFillsTables();
    void sortsNumbers();
    void reversedRangeIsRefused();
    void exportsShownTable_data();
    void exportsShownTable();
    void cancelledChoiceWritesNothing();
};

void TestStatsWindow::opensOnToday() {
    Fixture f;
    QCOMPARE(f.window->windowTitle(), QStringLiteral("统计"));
    QCOMPARE(f.window->firstDay->date(), QDate(2025, 12, 2));
    QCOMPARE(f.window->lastDay->date(), QDate(2025, 12, 2));
    QVERIFY(f.window->firstDay->calendarPopup());
    QCOMPARE(f.window->tabs->count(), 4);
    QCOMPARE(f.window->tabs->tabText(3), QStringLiteral("日期"));
    // The query has already run without a click. Index 3 is the day table in both tabs and views,
    // and only one fixture ticket falls on this day, with 0.001 t.
    QCOMPARE(shownKeys(f.window->views[3]), QStringList{QStringLiteral("2025-12-02")});
    QCOMPARE(f.window->summary->text(), QStringLiteral("共 1 张，完成 1 张，净重合计 0.001 吨"));
}

void TestStatsWindow::rangeFillsTables() {
    Fixture f;
    f.query(QDate(2025, 11, 30), QDate(2025, 12, 2));
    QCOMPARE(f.window->summary->text(), QStringLiteral("共 6 张，完成 4 张，净重合计 31.626 吨"));
    const QAbstractItemModel *customers = f.window->views[0]->model();
    QCOMPARE(customers->headerData(3, Qt::Horizontal).toString(), QStringLiteral("净重(吨)"));
    QCOMPARE(customers->rowCount(), 3);
    // Rows start ordered by key: the empty customer, then 乙, then 甲. The three nets, 0.001, 9 and
    // 22.625, add up to the 31.626 in the summary.
    QCOMPARE(customers->index(2, 0).data().toString(), QStringLiteral("甲"));
    QCOMPARE(customers->index(2, 1).data().toString(), QStringLiteral("3"));
    QCOMPARE(customers->index(2, 2).data().toString(), QStringLiteral("2"));
    QCOMPARE(customers->index(2, 3).data().toString(), QStringLiteral("22.625"));
    QCOMPARE(shownKeys(f.window->views[3]),
             (QStringList{QStringLiteral("2025-11-30"), QStringLiteral("2025-12-01"),
                          QStringLiteral("2025-12-02")}));

    // One bar a day, the tonnage of the complete tickets.
    const auto series = f.window->chartView->chart()->series();
    QCOMPARE(series.size(), 1);
    const QBarSet *bars = static_cast<QBarSeries *>(series.front())->barSets().front();
    QCOMPARE(bars->count(), 3);
    QCOMPARE(bars->at(0), 21.5);
    QCOMPARE(bars->at(2), 0.001);
}

void TestStatsWindow::sortsNumbers() {
    Fixture f;
    f.query(QDate(2025, 11, 30), QDate(2025, 12, 2));
    QTableView *view = f.window->views[0];
    // As texts "22.625" would come before "9.000".
    view->sortByColumn(3, Qt::AscendingOrder);
    // By net the order is 0.001, 9.000, 22.625, which puts the customer with the empty key first;
    // by ticket count downwards it is 3, 2, 1, which puts it last.
    QCOMPARE(shownKeys(view), (QStringList{QString(), QStringLiteral("乙"), QStringLiteral("甲")}));
    view->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(shownKeys(view), (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QString()}));
}

void TestStatsWindow::reversedRangeIsRefused() {
    Fixture f;
    f.query(QDate(2025, 12, 2), QDate(2025, 11, 30));
    QCOMPARE(f.dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("起始日期不能晚于结束日期。")});
    // A refused query leaves the tables alone: the day table still holds the row from the window's
    // opening on 2 December.
    QCOMPARE(shownKeys(f.window->views[3]), QStringList{QStringLiteral("2025-12-02")});
}

void TestStatsWindow::exportsShownTable_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("csv") << QStringLiteral("客户.csv") << QStringLiteral("客户.csv");
    QTest::newRow("xlsx") << QStringLiteral("客户.xlsx") << QStringLiteral("客户.xlsx");
    QTest::newRow("no suffix") << QStringLiteral("客户") << QStringLiteral("客户.xlsx");
}

void TestStatsWindow::exportsShownTable() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    Fixture f;
    f.query(QDate(2025, 11, 30), QDate(2025, 12, 2));
    f.window->tabs->setCurrentIndex(0);
    // Sorting before the export matters: the file must follow the order on screen, so the CSV
    // below lists 22.625, 9.000 and 0.001 and not the key order.
    f.window->views[0]->sortByColumn(3, Qt::DescendingOrder);
    f.files.answers.push_back(f.db.dir() + u'/' + chosen);
    QTest::mouseClick(f.window->exportButton, Qt::LeftButton);

    QCOMPARE(f.files.suggested, QStringList{QStringLiteral("统计_客户_20251130-20251202.xlsx")});
    QCOMPARE(f.dialogs.texts(QStringLiteral("error")), QStringList());
    QCOMPARE(f.dialogs.texts(QStringLiteral("message")), QStringList());
    const QString path = f.db.dir() + u'/' + written;
    QCOMPARE(f.dialogs.texts(QStringLiteral("plain")),
             QStringList{QStringLiteral("已导出到 %1").arg(path)});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // CSV text is compared from the fourth byte on. An xlsx file is a zip archive, so its first
    // two bytes must be PK.
    if (written.endsWith(QStringLiteral(".csv")))
        QCOMPARE(QString::fromUtf8(file.readAll().mid(3)),
                 QStringLiteral("客户,张数,完成,净重(吨)\r\n甲,3,2,22.625\r\n乙,2,1,9.000\r\n"
                                ",1,1,0.001\r\n"));
    else
        QVERIFY(file.read(2) == "PK");
}

void TestStatsWindow::cancelledChoiceWritesNothing() {
    Fixture f;
    const QStringList before = QDir(f.db.dir()).entryList(QDir::Files | QDir::Hidden);
    // No answer is queued here, which stands for a cancelled choice. The chooser must still be
    // asked once, and neither a new file nor a dialog may follow.
    QTest::mouseClick(f.window->exportButton, Qt::LeftButton);
    QCOMPARE(f.files.suggested.size(), 1);
    QCOMPARE(QDir(f.db.dir()).entryList(QDir::Files | QDir::Hidden), before);
    QVERIFY(f.dialogs.shown.empty());
}

QTEST_MAIN(TestStatsWindow)
#include "tst_statswindow.moc"
