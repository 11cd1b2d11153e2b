#include "bench/dailycopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/backup/dailybackupjob.h"
#include "core/database.h"
#include "data/statement.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The automatic copies of today made by an earlier run of this figure: the day's copy is made
// only once a day.
void removeTodaysCopies(const QString &file, const QDateTime &now) {
    QDir folder(QFileInfo(file).absoluteDir().filePath(QStringLiteral("backup")));
    const QString pattern =
        QStringLiteral("database-auto-%1-*.db").arg(now.toString(QStringLiteral("yyyyMMdd")));
    for (const QString &name : folder.entryList({pattern}, QDir::Files))
        QFile::remove(folder.filePath(name));
}

}  // namespace

int runDailyCopyBench(const QString &file, int saveEveryMs) {
    Database database;
    database.connection().setDatabaseName(file);
    database.connection().open();
    database.transaction().start();
    Connection &connection = database.connection();

    QString ticket;
    {
        Statement newest(connection, QStringLiteral("select max(票号) from bangdan"));
        if (newest.step())
            ticket = newest.value(0, FieldKind::Text).asText();
    }
    if (ticket.isEmpty()) {
        std::fprintf(stderr, "no ticket in %s\n", qPrintable(file));
        return 1;
    }
    Statement save(connection, QStringLiteral("update bangdan set 备注 = ? where 票号 = ?"));

    const QDateTime now = QDateTime::currentDateTime();
    removeTodaysCopies(file, now);
    DailyBackupJob job(file, now);
    const auto copyStart = SteadyClock::now();
    job.start();
    std::vector<double> waits;
    // No saves: the copy alone, for its own time.
    while (saveEveryMs <= 0 && job.isRunning())
        QThread::msleep(10);
    for (int i = 0; job.isRunning(); ++i) {
        const auto start = SteadyClock::now();
        save.bind(1, Value(QStringLiteral("测速 %1").arg(i)));
        save.bind(2, Value(ticket));
        save.execute();
        save.reset();
        database.transaction().commitRetaining();
        waits.push_back(msSince(start));
        QThread::msleep(ulong(saveEveryMs));
    }
    const double copyMs = msSince(copyStart);
    const DailyBackupResult &result = job.result();
    std::sort(waits.begin(), waits.end());
    const qint64 size = QFileInfo(file).size();
    std::printf("daily copy of %s (%.0f MB), a save every %d ms while it runs\n",
                qPrintable(QFileInfo(file).fileName()), double(size) / 1e6, saveEveryMs);
    std::printf(
        "  copy: %s in %.1f s\n",
        result.status == DailyBackupResult::Status::Made ? "made" : qPrintable(result.message),
        copyMs / 1000.0);
    if (!waits.empty())
        std::printf("  saves: %zu, median %.1f ms, longest %.1f ms\n", waits.size(),
                    waits[waits.size() / 2], waits.back());
    if (result.status == DailyBackupResult::Status::Made)
        QFile::remove(result.path);
    return result.status == DailyBackupResult::Status::Made ? 0 : 1;
}
