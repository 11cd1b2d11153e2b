#include "bench/recordstart.h"

#include <chrono>
#include <cstdio>

#include "bench/rawsqlite.h"
#include "core/database.h"
#include "core/record/chain.h"
#include "data/statement.h"

int runRecordStartBench(const QString &file) {
    {
        RawDb raw(file);
        exec(raw.db, "drop table if exists jilu");
    }
    Database database;
    database.connection().setDatabaseName(file);
    database.connection().open();
    database.transaction().start();
    qint64 tickets = 0;
    {
        Statement count(database.connection(), QStringLiteral("select count(*) from bangdan"));
        if (count.step())
            tickets = count.value(0, FieldKind::Integer).asInteger();
    }
    const auto start = std::chrono::steady_clock::now();
    chain::startFileIfMissing(database.transaction(),
                              {QString(), QString(), QDateTime::currentDateTime()});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    qint64 rows = 0;
    {
        Statement count(database.connection(), QStringLiteral("select count(*) from jilu"));
        if (count.step())
            rows = count.value(0, FieldKind::Integer).asInteger();
    }
    std::printf("record start: %lld start rows for %lld tickets, written and committed in %.1f s\n",
                static_cast<long long>(rows), static_cast<long long>(tickets), seconds);
    return rows == tickets ? 0 : 1;
}
