#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

#include "core/record/verifier.h"

class CommandHost;
class QLabel;
class RecordCheckJob;
class StatsWindow;

// The register's commands on its data as a whole: "导出Excel" in the ticket menu, the "数据"
// menu's "备份数据", "恢复数据", "过磅记录", "校验记录" and "验证磅单", and "统计". They put their
// entries and keys into the window's menus when made. They also own the check of the record at
// login and its word in the status bar.
class DataCommands : public QObject {
    Q_OBJECT

public:
    explicit DataCommands(CommandHost &host, QObject *parent = nullptr);
    ~DataCommands() override;

    // At login: checks the rows added since the head the last check verified (kept per
    // register in the user's settings), in the background. What it finds is said in red in
    // the status bar and listed by 过磅记录.
    void startRecordCheck();
    // The background check, while it runs or once it ended; null before it started.
    RecordCheckJob *recordCheck() const { return recordCheck_.get(); }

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
    void onVerifyClicked();
    void onVerifyTicketClicked();
    void onRecordCheckFinished();
    // The findings of a check shown in the status bar (none: the word goes).
    void showFindings(const verifier::Report &report, const QString &failure = {});

    CommandHost &host_;
    std::unique_ptr<RecordCheckJob> recordCheck_;
    QLabel *recordLabel_;
    verifier::Report lastReport_;
    QPointer<StatsWindow> statsWindow_;
};
