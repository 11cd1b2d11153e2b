#pragma once

#include <QString>

#include "pgcluster/pgcluster.h"

// The tests' throwaway PostgreSQL cluster (see PgCluster), started at its first use and
// stopped when the test program ends, without syncing to disk. Each case works on a database
// of its own, cloned from the cluster's template.
class PgServer : public PgCluster {
public:
    static PgServer &instance();

private:
    PgServer();
};

// A database of its own for one test case, dropped with the object.
class PgTestDatabase {
public:
    PgTestDatabase();
    ~PgTestDatabase();
    PgTestDatabase(const PgTestDatabase &) = delete;
    PgTestDatabase &operator=(const PgTestDatabase &) = delete;

    bool isValid() const { return !name_.isEmpty(); }
    QString uri() const { return PgServer::instance().uri(name_); }

private:
    QString name_;
};

// Skips the case, with the reason, when no PostgreSQL server could start here.
#define PG_REQUIRE_SERVER()                                   \
    do {                                                      \
        if (!PgServer::instance().available())                \
            QSKIP(qPrintable(PgServer::instance().reason())); \
    } while (false)
