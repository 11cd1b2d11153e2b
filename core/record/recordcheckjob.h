#pragma once

#include <QObject>
#include <QString>
#include <atomic>

#include "core/record/verifier.h"

class QThread;

// The check of the record at login, on a thread of its own through a connection of its own, so
// that the operator works meanwhile: the rows after the head the last check verified, and every
// ticket against its record; and, given the newest head this station wrote (its own file, on a
// server), whether the history up to it was rewritten since. `finished` comes on the thread that
// started it. Destroying the job stops the check at its next step and waits for it.
class RecordCheckJob : public QObject {
    Q_OBJECT

public:
    RecordCheckJob(const QString &databaseName, const ChainHead &verifiedHead,
                   const ChainHead &stationHead = {}, QObject *parent = nullptr);
    ~RecordCheckJob() override;
    RecordCheckJob(const RecordCheckJob &) = delete;
    RecordCheckJob &operator=(const RecordCheckJob &) = delete;

    void start();
    bool isRunning() const;
    // Once `finished` came: the report, or why the register could not be read.
    const verifier::Report &report() const { return report_; }
    const QString &failure() const { return failure_; }

Q_SIGNALS:
    void finished();

private:
    QString databaseName_;
    ChainHead verifiedHead_;
    ChainHead stationHead_;
    verifier::Report report_;
    QString failure_;
    std::atomic_bool stopping_ = false;
    QThread *thread_ = nullptr;
};
