#include "core/record/recordcheckjob.h"

#include <QThread>

#include "common/error.h"

RecordCheckJob::RecordCheckJob(const QString &databaseName, const ChainHead &verifiedHead,
                               const ChainHead &stationHead, QObject *parent)
    : QObject(parent),
      databaseName_(databaseName),
      verifiedHead_(verifiedHead),
      stationHead_(stationHead) {}

RecordCheckJob::~RecordCheckJob() {
    if (thread_) {
        stopping_ = true;
        thread_->wait();
        delete thread_;
    }
}

void RecordCheckJob::start() {
    if (thread_)
        return;
    // The thread only writes report_ and failure_, which are read once it has ended.
    thread_ = QThread::create([this] {
        verifier::Options options;
        options.verifiedHead = verifiedHead_;
        options.earlierHead = stationHead_;
        options.progress = [this](qint64, qint64) { return !stopping_; };
        try {
            report_ = verifier::verify(databaseName_, options);
        } catch (const Error &error) {
            failure_ = error.text();
        }
    });
    connect(thread_, &QThread::finished, this, &RecordCheckJob::finished);
    thread_->start(QThread::LowPriority);
}

bool RecordCheckJob::isRunning() const {
    return thread_ && thread_->isRunning();
}
