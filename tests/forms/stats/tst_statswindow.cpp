#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include "core/clock.h"
#include "forms/stats/statskeys.h"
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

struct Fixture {
    TestDatabase db;
    ScriptedDialogs dialogs;
    ScriptedFileChooser files;
    Clock clock;
    std::unique_ptr<StatsWindow> window;

    Fixture() {
        addFixtureTickets(db);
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
    void outOfRangeNetIsNamed();
    void sortsNumbers();
    void reversedRangeIsRefused();
    void exportsShownTable_data();
    void exportsShownTable();
    void cancelledChoiceWritesNothing();
    void chartReadableAt1366x768_data();
    void chartReadableAt1366x768();
    void layoutRemembered();
    void fileDialogOverItself();
    void tabOrder();
    void tabLeavesATable_data();
    void tabLeavesATable();
    void ctrlPageSwitchesTabs_data();
    void ctrlPageSwitchesTabs();
    void escapeCloses_data();
    void escapeCloses();
    void keysAreListed();

private:
    // A key pressed on whatever has the focus.
    static void press(const QKeySequence &key) {
        const QKeyCombination combination = key[0];
        Qt::Key pressed = combination.key();
        // The keyboard sends Shift+Tab as Backtab.
        if (pressed == Qt::Key_Tab && (combination.keyboardModifiers() & Qt::ShiftModifier))
            pressed = Qt::Key_Backtab;
        QTest::keyClick(QApplication::focusWidget(), pressed, combination.keyboardModifiers());
    }
    static QKeySequence keyOf(const char *command) {
        return windowKeyOf(statsKeys(), QLatin1String(command));
    }
    // The control a `_data` row names: "table" the current tab's, or a control of the top.
    static QWidget *control(const StatsWindow &window, const QString &name) {
        if (name == QStringLiteral("table"))
            return window.views[std::size_t(window.tabs->currentIndex())];
        if (name == QStringLiteral("tab bar"))
            return window.tabs->tabBar();
        if (name == QStringLiteral("first day"))
            return window.firstDay;
        if (name == QStringLiteral("last day"))
            return window.lastDay;
        if (name == QStringLiteral("query"))
            return window.queryButton;
        return window.exportButton;
    }

    QTemporaryDir settingsDir;
};

void TestStatsWindow::opensOnToday() {
    Fixture f;
    QCOMPARE(f.window->windowTitle(), QStringLiteral("统计"));
    QCOMPARE(f.window->firstDay->date(), QDate(2025, 12, 2));
    QCOMPARE(f.window->lastDay->date(), QDate(2025, 12, 2));
    QVERIFY(f.window->firstDay->calendarPopup());
    QCOMPARE(f.window->tabs->count(), 4);
    QCOMPARE(f.window->tabs->tabText(3), QStringLiteral("日期"));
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

void TestStatsWindow::outOfRangeNetIsNamed() {
    Fixture f;
    // A file from elsewhere: a net weight no weighing gives.
    f.db.addTicket(QStringLiteral("20251201090000000"), {{QStringLiteral("毛重"), 50.0},
                                                         {QStringLiteral("皮重"), 15.0},
                                                         {QStringLiteral("净重"), 1e15}});
    f.query(QDate(2025, 11, 30), QDate(2025, 12, 2));
    QCOMPARE(f.window->summary->text(),
             QStringLiteral("共 7 张，完成 5 张，净重合计 31.626 吨，1 张净重超出范围，未计入"));
    const QAbstractItemModel *days = f.window->views[3]->model();
    QCOMPARE(days->index(1, 3).data().toString(), QStringLiteral("10.125"));
    QCOMPARE(days->index(1, 3).data(Qt::ToolTipRole).toString(),
             QStringLiteral("1 张净重超出范围，未计入"));
    QVERIFY(days->index(0, 3).data(Qt::ToolTipRole).isNull());
}

void TestStatsWindow::sortsNumbers() {
    Fixture f;
    f.query(QDate(2025, 11, 30), QDate(2025, 12, 2));
    QTableView *view = f.window->views[0];
    // As texts "22.625" would come before "9.000".
    view->sortByColumn(3, Qt::AscendingOrder);
    QCOMPARE(shownKeys(view), (QStringList{QString(), QStringLiteral("乙"), QStringLiteral("甲")}));
    view->sortByColumn(1, Qt::DescendingOrder);
    QCOMPARE(shownKeys(view), (QStringList{QStringLiteral("甲"), QStringLiteral("乙"), QString()}));
}

void TestStatsWindow::reversedRangeIsRefused() {
    Fixture f;
    f.query(QDate(2025, 12, 2), QDate(2025, 11, 30));
    QCOMPARE(f.dialogs.texts(QStringLiteral("message")),
             QStringList{QStringLiteral("起始日期不能晚于结束日期。")});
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
    QTest::mouseClick(f.window->exportButton, Qt::LeftButton);
    QCOMPARE(f.files.suggested.size(), 1);
    QCOMPARE(QDir(f.db.dir()).entryList(QDir::Files | QDir::Hidden), before);
    QVERIFY(f.dialogs.shown.empty());
}

// clang-format off
void TestStatsWindow::chartReadableAt1366x768_data() {
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::newRow("one day") << QDate(2025, 12, 2) << QDate(2025, 12, 2);
    QTest::newRow("a week") << QDate(2025, 11, 27) << QDate(2025, 12, 3);
    QTest::newRow("a month") << QDate(2025, 11, 3) << QDate(2025, 12, 3);
}
// clang-format on

void TestStatsWindow::chartReadableAt1366x768() {
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings().clear();
    Fixture f;
    f.window->resize(1366, 768);
    f.query(first, last);
    QChart *chart = f.window->chartView->chart();
    QTRY_VERIFY2(chart->plotArea().height() >= 200,
                 qPrintable(QString::number(chart->plotArea().height())));
    // Even with the tables pulled down as far as they go.
    f.window->splitter->setSizes({10000, 1});
    QTRY_VERIFY2(chart->plotArea().height() >= 200,
                 qPrintable(QString::number(chart->plotArea().height())));
    // Every axis label whole: none cut to an ellipsis, and each day's label is there once the
    // chart has laid out the new axes.
    const auto shownLabels = [&] {
        QStringList labels;
        for (QGraphicsItem *item : f.window->chartView->scene()->items()) {
            if (auto *text = dynamic_cast<QGraphicsTextItem *>(item); text && text->isVisible())
                labels << text->toPlainText();
        }
        return labels;
    };
    QTRY_VERIFY2(shownLabels().contains(last.toString(QStringLiteral("MM-dd"))) &&
                     shownLabels().contains(first.toString(QStringLiteral("MM-dd"))),
                 qPrintable(shownLabels().join(u'|')));
    const QStringList labels = shownLabels();
    for (const QString &label : labels)
        QVERIFY2(!label.contains(QStringLiteral("…")) && !label.contains(QStringLiteral("...")),
                 qPrintable(labels.join(u'|')));
}

void TestStatsWindow::layoutRemembered() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings().clear();
    QList<int> sizes;
    QSize size;
    {
        Fixture f;
        f.window->resize(1200, 720);
        QTRY_COMPARE(f.window->size(), QSize(1200, 720));
        f.window->splitter->setSizes({200, 450});
        sizes = f.window->splitter->sizes();
        size = f.window->size();
        f.window->close();
    }
    Fixture again;
    QTRY_COMPARE(again.window->size(), size);
    QTRY_COMPARE(again.window->splitter->sizes(), sizes);
}

void TestStatsWindow::fileDialogOverItself() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    TestDatabase db;
    ScriptedDialogs dialogs;
    Clock clock;
    QWidget owner;  // the register, under the statistics window
    StatsWindow window(db.connection(), dialogs, clock, &owner);
    owner.show();
    window.show();
    QWidget *parentOfDialog = nullptr;
    QTimer::singleShot(0, this, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        parentOfDialog = dialog->parentWidget();
        dialog->reject();
    });
    QTest::mouseClick(window.exportButton, Qt::LeftButton);
    // The dialog belongs to the statistics window: closing it gives the focus back there, not
    // to the register.
    QCOMPARE(parentOfDialog, static_cast<QWidget *>(&window));
}

void TestStatsWindow::tabOrder() {
    Fixture f;
    StatsWindow &w = *f.window;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.tabs->setCurrentIndex(2);
    w.queryButton->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.queryButton));
    // Across the top, the tabs and the table shown, and round to the top again; the chart and
    // the hidden tables are no stops.
    const QList<QWidget *> forward{w.exportButton, w.tabs->tabBar(), w.views[2], w.firstDay};
    for (QWidget *next : forward) {
        press(QKeySequence(Qt::Key_Tab));
        QTRY_COMPARE(QApplication::focusWidget(), next);
    }
    const QList<QWidget *> back{w.views[2], w.tabs->tabBar(), w.exportButton, w.queryButton};
    for (QWidget *previous : back) {
        press(QKeySequence(Qt::SHIFT | Qt::Key_Tab));
        QTRY_COMPARE(QApplication::focusWidget(), previous);
    }
    for (const QTableView *view : w.views)
        QVERIFY(!view->tabKeyNavigation());
}

void TestStatsWindow::tabLeavesATable_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("reached");
    QTest::newRow("Tab") << QKeySequence(Qt::Key_Tab) << "first day";
    QTest::newRow("Shift+Tab") << QKeySequence(Qt::SHIFT | Qt::Key_Tab) << "tab bar";
}

void TestStatsWindow::tabLeavesATable() {
    QFETCH(QKeySequence, key);
    QFETCH(QString, reached);
    Fixture f;
    f.query(QDate(2025, 11, 30), QDate(2025, 12, 2));
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.window->tabs->setCurrentIndex(1);
    QTableView *table = f.window->views[1];
    table->setCurrentIndex(table->model()->index(0, 0));
    table->setFocus();
    QTRY_VERIFY(table->hasFocus());
    press(key);
    QTRY_COMPARE(QApplication::focusWidget(), control(*f.window, reached));
    QCOMPARE(table->currentIndex(), table->model()->index(0, 0));
}

// clang-format off
void TestStatsWindow::ctrlPageSwitchesTabs_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("reached");
    QTest::newRow("Ctrl+PgDn in a table") << "table" << keyOf("NextTabAction") << 0 << 1;
    QTest::newRow("Ctrl+PgUp in a table") << "table" << keyOf("PreviousTabAction") << 2 << 1;
    QTest::newRow("Ctrl+PgDn on the last tab") << "table" << keyOf("NextTabAction") << 3 << 0;
    QTest::newRow("Ctrl+PgUp on the first tab") << "table" << keyOf("PreviousTabAction") << 0 << 3;
    QTest::newRow("Ctrl+PgDn in a day's field") << "first day" << keyOf("NextTabAction") << 0 << 1;
    QTest::newRow("Ctrl+PgUp on 查询") << "query" << keyOf("PreviousTabAction") << 1 << 0;
    QTest::newRow("Ctrl+PgDn on the tab bar") << "tab bar" << keyOf("NextTabAction") << 1 << 2;
}
// clang-format on

void TestStatsWindow::ctrlPageSwitchesTabs() {
    QFETCH(QString, from);
    QFETCH(QKeySequence, key);
    QFETCH(int, shown);
    QFETCH(int, reached);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.window->tabs->setCurrentIndex(shown);
    const QDate first = f.window->firstDay->date();
    control(*f.window, from)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), control(*f.window, from));
    press(key);
    QTRY_COMPARE(f.window->tabs->currentIndex(), reached);
    // The new tab's table takes the focus, ready for the arrows.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f.window->views[reached]));
    // Nothing else took the key.
    QCOMPARE(f.window->firstDay->date(), first);
}

void TestStatsWindow::escapeCloses_data() {
    QTest::addColumn<QString>("from");
    QTest::newRow("in a table") << "table";
    QTest::newRow("in a day's field") << "first day";
    QTest::newRow("on 导出Excel") << "export";
}

void TestStatsWindow::escapeCloses() {
    QFETCH(QString, from);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings().clear();
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    control(*f.window, from)->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), control(*f.window, from));
    press(keyOf("CloseAction"));
    QTRY_VERIFY(!f.window->isVisible());
    QVERIFY(f.dialogs.shown.empty());
    // Closed as by its title bar: its layout is kept for the next opening.
    QVERIFY(QSettings().contains(QStringLiteral("statswindow/geometry")));
}

void TestStatsWindow::keysAreListed() {
    Fixture f;
    QStringList seen;
    for (const WindowKey &entry : statsKeys()) {
        QVERIFY(!entry.key.isEmpty());
        QVERIFY(!entry.caption.isEmpty());
        QVERIFY(entry.command);
        QVERIFY2(!seen.contains(entry.key.toString()), qPrintable(entry.key.toString()));
        seen << entry.key.toString();
    }
    QCOMPARE(keyOf("CloseAction"), QKeySequence(Qt::Key_Escape));
    // The tab bar names the keys that switch it.
    const QString tip = f.window->tabs->tabBar()->toolTip();
    for (const char *command : {"PreviousTabAction", "NextTabAction"})
        QVERIFY2(tip.contains(keyOf(command).toString(QKeySequence::NativeText)), qPrintable(tip));
}

QTEST_MAIN(TestStatsWindow)
#include "tst_statswindow.moc"
