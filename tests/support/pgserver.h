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

// The server away, as for an update or a power cut: stopped by the constructor (every session
// ends), started again by back() or, however the case ends, by the destructor.
class ServerOutage {
public:
    ServerOutage() { stopped_ = PgServer::instance().stop(); }
    ~ServerOutage() { back(); }
    ServerOutage(const ServerOutage &) = delete;
    ServerOutage &operator=(const ServerOutage &) = delete;

    bool stopped() const { return stopped_; }
    bool back() {
        if (stopped_)
            stopped_ = !PgServer::instance().restart();
        return !stopped_;
    }

private:
    bool stopped_ = false;
};

// The server hung, as a machine that stops answering with its connections still open: every
// process of the cluster stopped by the constructor, let go on by resume() or, however the
// case ends, by the destructor.
class ServerPause {
public:
    ServerPause() { paused_ = PgServer::instance().pause(); }
    ~ServerPause() { resume(); }
    ServerPause(const ServerPause &) = delete;
    ServerPause &operator=(const ServerPause &) = delete;

    bool paused() const { return paused_; }
    bool resume() {
        if (paused_)
            paused_ = !PgServer::instance().resume();
        return !paused_;
    }

private:
    bool paused_ = false;
};

// Skips the case, with the reason, when no PostgreSQL server could start here.
#define PG_REQUIRE_SERVER()                                   \
    do {                                                      \
        if (!PgServer::instance().available())                \
            QSKIP(qPrintable(PgServer::instance().reason())); \
    } while (false)
