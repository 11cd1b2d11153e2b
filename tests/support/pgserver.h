#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A throwaway PostgreSQL cluster, started at its first use and stopped when the test program
// ends: initdb and the server run as an ordinary user (the server refuses root; under root the
// cluster belongs to the "postgres" account the server package creates), on a Unix socket in a
// short temporary folder, without TCP. Each case works on a database of its own, cloned from
// the cluster's template.
class PgServer {
public:
    static PgServer &instance();
    ~PgServer();

    bool available() const { return !dataDir_.isEmpty(); }
    // Why the server could not start, for a skipped case.
    const QString &reason() const { return reason_; }

    // A "postgresql://" URI of a database on the server.
    QString uri(const QString &database) const;
    // Stops the server, ending every session, and starts it again on the same cluster.
    bool stop();
    bool restart();

    // Runs statements on the maintenance database; returns false with `error` set on failure.
    bool administer(const QString &sql, QString *error = nullptr) const;

private:
    PgServer();
    bool runAsOwner(const QString &program, const QStringList &arguments, QString *output);
    bool start(QString *output);

    std::unique_ptr<QTemporaryDir> dir_;
    QString binDir_;
    QString dataDir_;
    QString reason_;
    QString owner_;  // the account the server runs as, when the tests run as root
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
