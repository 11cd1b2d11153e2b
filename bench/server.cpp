#include "bench/server.h"

#include <chrono>
#include <cstdio>

#include "common/error.h"
#include "core/site/sitemove.h"
#include "data/connection.h"
#include "data/engine.h"
#include "pgcluster/pgcluster.h"

namespace {

// The steady clock is not moved by changes to the system time, so a long migration is still
// measured correctly.
double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A server as a site's would run: writes synced to disk, PostgreSQL's default shared memory.
const QString clusterOptions = QStringLiteral("-c max_connections=20 -c shared_buffers=128MB");

}  // namespace

BenchServer::BenchServer(const QString &file, const std::string &choice) {
    if (choice == "none") {
        reason = QStringLiteral("not asked for (--server none)");
        return;
    }
    QString target;
    if (choice.empty()) {
        std::fprintf(stderr, "starting a throwaway PostgreSQL cluster\n");
        cluster_ = std::make_unique<PgCluster>(clusterOptions);
        if (!cluster_->available()) {
            reason = cluster_->reason();
            return;
        }
        QString error;
        if (!cluster_->administer(QStringLiteral("CREATE DATABASE bench"), &error)) {
            reason = QStringLiteral("cannot create the bench's database: ") + error;
            return;
        }
        target = cluster_->uri(QStringLiteral("bench"));
        description = QStringLiteral(
                          "a throwaway PostgreSQL %1 cluster on a Unix socket, "
                          "fsync on, shared_buffers 128MB")
                          .arg(cluster_->version());
    } else {
        target = QString::fromStdString(choice);
        if (!isServerDatabase(target)) {
            reason = QStringLiteral("--server takes a postgresql:// URI or \"none\"");
            return;
        }
        description = QStringLiteral("the server named by --server");
    }
    try {
        std::fprintf(stderr, "moving the tickets onto the server with migrate\n");
        const auto start = std::chrono::steady_clock::now();
        // Only the count of bangdan is kept, for the report; tickets stays 0 if no table of that
        // name is returned.
        for (const sitemove::TableCount &count : sitemove::migrate(file, target))
            if (count.table == QLatin1String("bangdan"))
                tickets = count.rows;
        migrateMs = msSince(start);
        // The copy leaves the tables without the planner's statistics; the server's autovacuum
        // would gather them within a minute, in the middle of the rounds. Gathered here, once.
        const auto analyzeStart = std::chrono::steady_clock::now();
        // Opened after analyzeStart, so analyzeMs includes the time to connect.
        Connection connection;
        connection.setDatabaseName(target);
        connection.open();
        connection.execute(QStringLiteral("VACUUM (ANALYZE)"));
        analyzeMs = msSince(analyzeStart);
    } catch (const Error &e) {
        reason = QStringLiteral("migrate failed: ") + e.text();
        return;
    }
    uri = target;
}

// Defined where PgCluster is complete, because the header only declares it and unique_ptr needs
// the full type to delete it.
BenchServer::~BenchServer() = default;
