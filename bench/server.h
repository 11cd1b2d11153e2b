#pragma once

#include <QString>
#include <memory>
#include <string>

class PgCluster;

// The server the PostgreSQL column is measured on: a throwaway cluster started here (as the
// tests start theirs), or a database the caller names, filled from the bench's file by the
// program's own migrate. Where none can be had, `reason` says why and the column stays empty.
class BenchServer {
public:
    // `choice`: "" for a throwaway cluster, "none" for no server, or the "postgresql://" URI
    // of an empty database to migrate into.
    BenchServer(const QString &file, const std::string &choice);
    ~BenchServer();
    BenchServer(const BenchServer &) = delete;
    BenchServer &operator=(const BenchServer &) = delete;

    bool available() const { return !uri.isEmpty(); }

    QString uri;          // the database the figures are measured on
    QString reason;       // why there is no server
    QString description;  // what the server is, for the report
    double migrateMs = 0;
    qint64 tickets = 0;
    double analyzeMs = 0;

private:
    std::unique_ptr<PgCluster> cluster_;
};
