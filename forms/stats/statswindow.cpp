#include "forms/stats/statswindow.h"

#include <QAction>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <functional>
#include <map>

#include "core/clock.h"
#include "core/dialogs.h"
#include "core/export/filechooser.h"
#include "core/export/tableexport.h"
#include "core/guarded.h"
#include "forms/common/exportcommand.h"
#include "forms/stats/qtfilechooser.h"
#include "forms/stats/statskeys.h"
#include "forms/stats/totalsmodel.h"

namespace {

// This order is the index into models, sorted, views and the tabs alike. queryClick and showChart
// take models[3] for Day, so moving a grouping means changing them too.
constexpr std::array groupings{TotalsGrouping::Customer, TotalsGrouping::Goods,
                               TotalsGrouping::Plate, TotalsGrouping::Day};

QDateEdit *dayPicker(const QDate &day, QWidget *parent) {
    auto *edit = new QDateEdit(day, parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

// The rows of a totals table in the order the operator sorted them.
class ShownRows : public RowSource {
public:
    // Keeps references only, so the proxy and the model must outlive this object.
    ShownRows(const QSortFilterProxyModel &sorted, const TotalsModel &model)
        : sorted_(sorted), model_(model) {}
    qint64 rowCount() const override { return sorted_.rowCount(); }
    Value cell(qint64 row, int column) const override {
        // Only the row is translated: if the operator's sorting puts the model's row 4 first,
        // cell(0, column) reads row 4. The column goes through unchanged.
        return model_.cell(sorted_.mapToSource(sorted_.index(int(row), 0)).row(), column);
    }

private:
    const QSortFilterProxyModel &sorted_;
    const TotalsModel &model_;
};

}  // namespace

namespace {

const QString geometryKey = QStringLiteral("statswindow/geometry");
const QString splitterKey = QStringLiteral("statswindow/splitter");
// Below this the chart's plot area is too low to read and its axis labels are elided.
constexpr int chartMinimumHeight = 320;
// More days than this and the day labels are turned upright, so that each stays whole.
constexpr int flatDayLabels = 10;

}  // namespace

StatsWindow::StatsWindow(Connection &connection, Dialogs &dialogs, const Clock &clock,
                         QWidget *parent)
    : StatsWindow(connection, dialogs, nullptr, clock, parent) {}

// The caller keeps ownership of the chooser, which must live as long as the window can export.
StatsWindow::StatsWindow(Connection &connection, Dialogs &dialogs, FileChooser &files,
                         const Clock &clock, QWidget *parent)
    : StatsWindow(connection, dialogs, &files, clock, parent) {}

StatsWindow::StatsWindow(Connection &connection, Dialogs &dialogs, FileChooser *files,
                         const Clock &clock, QWidget *parent)
    : QWidget(parent, Qt::Window), connection_(connection), dialogs_(dialogs), files_(files) {
    if (!files_) {
        ownFiles_ = std::make_unique<QtFileChooser>(this);
        files_ = ownFiles_.get();
    }
    setWindowTitle(QStringLiteral("统计"));
    resize(900, 640);
    const QDate today = clock.now().date();
    firstDay = dayPicker(today, this);
    lastDay = dayPicker(today, this);
    queryButton = new QPushButton(QStringLiteral("查询"), this);
    exportButton = new QPushButton(QStringLiteral("导出Excel"), this);
    summary = new QLabel(this);

    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("起始日期"), this));
    bar->addWidget(firstDay);
    bar->addWidget(new QLabel(QStringLiteral("结束日期"), this));
    bar->addWidget(lastDay);
    bar->addWidget(queryButton);
    bar->addWidget(exportButton);
    bar->addStretch();

    tabs = new QTabWidget(this);
    for (std::size_t i = 0; i < groupings.size(); ++i) {
        models[i] = new TotalsModel(groupings[i], this);
        sorted[i] = new QSortFilterProxyModel(this);
        sorted[i]->setSourceModel(models[i]);
        sorted[i]->setSortRole(Qt::UserRole);
        views[i] = new QTableView(tabs);
        views[i]->setModel(sorted[i]);
        views[i]->setSortingEnabled(true);
        views[i]->sortByColumn(0, Qt::AscendingOrder);
        views[i]->setSelectionBehavior(QAbstractItemView::SelectRows);
        views[i]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Nothing in a table is typed in: Tab goes on to the next control, the arrows move
        // between the cells.
        views[i]->setTabKeyNavigation(false);
        views[i]->horizontalHeader()->setStretchLastSection(true);
        tabs->addTab(views[i], groupingTitle(groupings[i]));
    }

    chartView = new QChartView(this);
    chartView->setRenderHint(QPainter::Antialiasing);
    chartView->chart()->setTitle(QStringLiteral("每日净重(吨)"));
    chartView->chart()->legend()->hide();
    chartView->setMinimumHeight(chartMinimumHeight);
    // The chart has nothing to do with the keyboard; Tab goes from the table round to the top.
    chartView->setFocusPolicy(Qt::NoFocus);

    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("StatsSplitter"));
    splitter->addWidget(tabs);
    splitter->addWidget(chartView);
    // Neither part can be pushed out of sight; the chart gets an equal share at first.
    splitter->setChildrenCollapsible(false);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(summary);
    layout->addWidget(splitter, 1);

    // Across the top, then the tabs and the table shown (the hidden ones are skipped), and round
    // to the top. The tab widget itself goes before its tab bar: it hands its focus on to the
    // bar, which Tab would otherwise reach a second time through it after the tables.
    setTabOrder(firstDay, lastDay);
    setTabOrder(lastDay, queryButton);
    setTabOrder(queryButton, exportButton);
    setTabOrder(exportButton, tabs);
    setTabOrder(tabs->tabBar(), views[0]);
    for (std::size_t i = 1; i < views.size(); ++i)
        setTabOrder(views[i - 1], views[i]);

    connect(queryButton, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { queryClick(); }); });
    connect(exportButton, &QPushButton::clicked, this,
            [this] { runHandler(dialogs_, [this] { exportClick(); }); });
    applyKeys();
    queryClick();
    restoreLayout();
}

// The splitter still exists here, because QWidget deletes its children after this body.
StatsWindow::~StatsWindow() {
    // Also when the register closes with this window still open.
    saveLayout();
}

void StatsWindow::closeEvent(QCloseEvent *event) {
    saveLayout();
    QWidget::closeEvent(event);
}

void StatsWindow::applyKeys() {
    const std::map<QString, std::function<void()>> commands{
        {QStringLiteral("PreviousTabAction"), [this] { showTab(-1); }},
        {QStringLiteral("NextTabAction"), [this] { showTab(+1); }},
        {QStringLiteral("CloseAction"), [this] { close(); }},
    };
    for (const WindowKey &entry : statsKeys()) {
        const auto command = commands.find(QLatin1String(entry.command));
        if (command == commands.end())
            continue;
        auto *action = new QAction(entry.caption, this);
        action->setObjectName(command->first);
        action->setShortcut(entry.key);
        // Wherever the focus is in the window: in a table, on a button or in a day's field.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, command->second);
    }
    const std::vector<WindowKey> &keys = statsKeys();
    tabs->tabBar()->setToolTip(
        withKey(QStringLiteral("上一个"), windowKeyOf(keys, QStringLiteral("PreviousTabAction"))) +
        u'\n' +
        withKey(QStringLiteral("下一个"), windowKeyOf(keys, QStringLiteral("NextTabAction"))));
}

void StatsWindow::showTab(int step) {
    const int count = tabs->count();
    tabs->setCurrentIndex((tabs->currentIndex() + step + count) % count);
    views[std::size_t(tabs->currentIndex())]->setFocus(Qt::ShortcutFocusReason);
}

void StatsWindow::restoreLayout() {
    const QSettings settings;
    // With nothing saved yet, the size and the splitter shares set in the constructor stay.
    if (const QByteArray geometry = settings.value(geometryKey).toByteArray(); !geometry.isEmpty())
        restoreGeometry(geometry);
    if (const QByteArray state = settings.value(splitterKey).toByteArray(); !state.isEmpty())
        splitter->restoreState(state);
}

void StatsWindow::saveLayout() const {
    QSettings settings;
    settings.setValue(geometryKey, saveGeometry());
    settings.setValue(splitterKey, splitter->saveState());
}

void StatsWindow::queryClick() {
    const QDate first = firstDay->date(), last = lastDay->date();
    if (first > last) {
        dialogs_.messageBox(QStringLiteral("起始日期不能晚于结束日期。"), QStringLiteral("错误"),
                            MessageStyle::Warning);
        return;
    }
    const TotalsTables tables = TotalsReader(connection_).read(first, last);
    for (std::size_t i = 0; i < groupings.size(); ++i)
        models[i]->setRows(tables[groupings[i]]);
    summary->setText(totalsSummary(tables.total));
    showChart();
}

void StatsWindow::showChart() {
    QChart *chart = chartView->chart();
    // Deletes the old series along with their bar sets, so only the axes are left to clean up.
    chart->removeAllSeries();
    // removeAxis hands the axis back to us; the next query's chart gets axes of its own.
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }

    // Every day of the range has its bar, a day without tickets a bar of nought.
    std::map<QDate, double> tonnes;
    // netUnits counts whole units of 1/decimalScale tonne; converting to double before dividing
    // keeps the fraction.
    for (const TotalsRow &row : models[3]->rows())
        tonnes[row.day()] = double(row.netUnits) / Value::decimalScale;
    auto *set = new QBarSet(QStringLiteral("净重(吨)"));
    QStringList days;
    // Starting both at nought keeps the base line in view: days of 12.5, 0 and -3 give a range
    // from -3 to 12.5.
    double low = 0, high = 0;
    // Both ends count, so the 3rd to the 5th gives three bars. Days missing from the map get 0.0.
    for (QDate day = firstDay->date(); day <= lastDay->date(); day = day.addDays(1)) {
        const auto it = tonnes.find(day);
        const double value = it == tonnes.end() ? 0.0 : it->second;
        set->append(value);
        days << day.toString(QStringLiteral("MM-dd"));
        low = std::min(low, value);
        high = std::max(high, value);
    }
    auto *series = new QBarSeries;
    series->append(set);
    chart->addSeries(series);
    auto *dayAxis = new QBarCategoryAxis;
    dayAxis->append(days);
    if (days.size() > flatDayLabels)
        dayAxis->setLabelsAngle(-90);
    // attachAxis works only when the series and the axis already belong to the chart, hence
    // addSeries and addAxis come first.
    chart->addAxis(dayAxis, Qt::AlignBottom);
    series->attachAxis(dayAxis);
    auto *tonneAxis = new QValueAxis;
    // If every day is nought, low and high are both 0 and the range becomes 0 to 1 instead of
    // having no height.
    tonneAxis->setRange(low, high > low ? high : low + 1);
    tonneAxis->setLabelFormat(QStringLiteral("%.0f"));
    // Widens the range set above to round tick values, so it has to follow setRange.
    tonneAxis->applyNiceNumbers();
    chart->addAxis(tonneAxis, Qt::AlignLeft);
    series->attachAxis(tonneAxis);
}

void StatsWindow::exportClick() {
    // Tabs were added in the order of groupings, so the tab index also picks the matching model
    // and proxy.
    const int tab = tabs->currentIndex();
    const TotalsModel &model = *models[std::size_t(tab)];
    // The three texts are filled in by one arg() call, so a percent sign in the title could not be
    // taken for a place marker.
    const QString suggested = QStringLiteral("统计_%1_%2-%3.xlsx")
                                  .arg(groupingTitle(model.grouping()),
                                       firstDay->date().toString(QStringLiteral("yyyyMMdd")),
                                       lastDay->date().toString(QStringLiteral("yyyyMMdd")));
    // The ShownRows temporary lives until this call returns. Titles and kinds come straight from
    // the model, since sorting moves rows and not columns.
    exportWithProgress(this, dialogs_, *files_, suggested, model.titles(), model.kinds(),
                       ShownRows(*sorted[std::size_t(tab)], model));
}
