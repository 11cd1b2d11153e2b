#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include "core/backup/backup.h"

class QThread;

// The day's automatic copy (runDailyBackup) on a thread of its own, so that the operator's
// first list of the day does not wait for a copy of the whole file. The copy reads through a
// connection of its own in steps, so the program's saves meanwhile wait one step at most.
// `finished` comes on the thread that started it. Destroying the job waits for the copy to end.
class DailyBackupJob : public QObject {
    Q_OBJECT

public:
    DailyBackupJob(const QString &databasePath, const QDateTime &now, QObject *parent = nullptr);
    ~DailyBackupJob() override;
    DailyBackupJob(const DailyBackupJob &) = delete;
    DailyBackupJob &operator=(const DailyBackupJob &) = delete;

    void start();
    bool isRunning() const;
    // The outcome, once `finished` came.
    const DailyBackupResult &result() const { return result_; }

Q_SIGNALS:
    void finished();

private:
    QString databasePath_;
    QDateTime now_;
    DailyBackupResult result_;
    QThread *thread_ = nullptr;
};
