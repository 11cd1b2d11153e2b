#pragma once

#include <QObject>
#include <QPointer>

class CommandHost;
class StatsWindow;

// The register's commands on its data as a whole: "导出Excel" in the ticket menu, the "数据"
// menu's "备份数据", "恢复数据" and "过磅记录", and "统计". They put their entries and keys
// into the window's menus when made.
class DataCommands : public QObject {
    Q_OBJECT

public:
    explicit DataCommands(CommandHost &host, QObject *parent = nullptr);

    // The statistics window, while it is open.
    StatsWindow *statsWindow() const;

Q_SIGNALS:
    // A restore was tried: the register may have been closed and opened on another file, so
    // what the window read from the old one is read again.
    void restoreEnded();

private:
    void onExportClicked();
    void onBackupClicked();
    void onRestoreClicked();
    void onWeighLogClicked();
    void onStatsClicked();

    CommandHost &host_;
    QPointer<StatsWindow> statsWindow_;
};
