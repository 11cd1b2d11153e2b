#pragma once

#include <QWidget>
#include <array>
#include <memory>

class Clock;
class Connection;
class Dialogs;
class FileChooser;
class QChartView;
class QDateEdit;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QSplitter;
class QTabWidget;
class QTableView;
class TotalsModel;

// "统计": the totals of a range of days by customer, goods, plate and day, each a sortable
// table on its own tab, with a bar chart of the net tonnage per day. "导出Excel" writes the table
// shown to an .xlsx or .csv file. It reads with statements of its own and never touches the
// register's list or its pending changes.
//
// The constructor shows today's totals and throws the database layer's error when the tickets
// cannot be read. The window's size and place and the split between the tables and the chart
// are kept (QSettings) for the next opening.
class StatsWindow : public QWidget {
    Q_OBJECT

public:
    StatsWindow(Connection &connection, Dialogs &dialogs, FileChooser &files, const Clock &clock,
                QWidget *parent = nullptr);
    // With Qt's file dialogs over this window (not over the register, which would be raised
    // over it when the dialog closes).
    StatsWindow(Connection &connection, Dialogs &dialogs, const Clock &clock,
                QWidget *parent = nullptr);
    ~StatsWindow() override;

    QDateEdit *firstDay, *lastDay;
    QPushButton *queryButton, *exportButton;
    QLabel *summary;
    QTabWidget *tabs;
    // In the order of the tabs: 客户, 品名, 车号, 日期.
    std::array<TotalsModel *, 4> models{};
    std::array<QSortFilterProxyModel *, 4> sorted{};
    std::array<QTableView *, 4> views{};
    QChartView *chartView;
    QSplitter *splitter;

    // "查询": reads the totals of the chosen days into the tables and the chart.
    void queryClick();
    // "导出Excel": writes the table of the current tab, in its shown order.
    void exportClick();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // `files` null: Qt's file dialogs over this window.
    StatsWindow(Connection &connection, Dialogs &dialogs, FileChooser *files, const Clock &clock,
                QWidget *parent);
    void showChart();
    // The keys of statsKeys(): the tabs one way and the other, and Esc to close.
    void applyKeys();
    // The tab `step` tabs on, round from the last to the first; its table takes the focus.
    void showTab(int step);
    // The window's geometry and the splitter, as they were when it last closed.
    void restoreLayout();
    void saveLayout() const;

    Connection &connection_;
    Dialogs &dialogs_;
    std::unique_ptr<FileChooser> ownFiles_;
    FileChooser *files_;
};
