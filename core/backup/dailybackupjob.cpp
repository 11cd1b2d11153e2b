/*
 * Runs the daily backup at most once per job, on a low-priority thread of its own.
 */
#include "core/backup/dailybackupjob.h"

#include <QThread>

DailyBackupJob::DailyBackupJob(const QString &databasePath, const QDateTime &now, QObject *parent)
    : QObject(parent), databasePath_(databasePath), now_(now) {}

DailyBackupJob::~DailyBackupJob() {
    if (thread_) {
        // The thread writes into this object, so destruction blocks until the backup ends.
        thread_->wait();
        delete thread_;
    }
}

void DailyBackupJob::start() {
    if (thread_)
        return;
    // The thread only writes result_, which is read once it has ended.
    thread_ = QThread::create([this] { result_ = runDailyBackup(databasePath_, now_); });
    // Emitted by the worker, so it arrives through the event loop of the job's own thread.
    connect(thread_, &QThread::finished, this, &DailyBackupJob::finished);
    thread_->start(QThread::LowPriority);
}

bool DailyBackupJob::isRunning() const {
    return thread_ && thread_->isRunning();
}
