#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A throwaway PostgreSQL cluster, made and started by the constructor and stopped (and
// removed) by the destructor: initdb and the server run as an ordinary user (the server
// refuses root; under root the cluster belongs to the "postgres" account the server package
// creates), on a Unix socket in a short temporary folder, without TCP, with trust sign-in for
// the "postgres" role. Used by the tests and the bench; never by the program.
class PgCluster {
public:
    // `serverOptions`: the server's own options ("-c name=value ..."), after the socket's (so
    // "-c listen_addresses=127.0.0.1" adds a TCP listener). `port`: the server's port, which
    // also names its socket; 0 for the default.
    explicit PgCluster(const QString &serverOptions, int port = 0);
    ~PgCluster();
    PgCluster(const PgCluster &) = delete;
    PgCluster &operator=(const PgCluster &) = delete;

    bool available() const { return !dataDir_.isEmpty(); }
    // Why the server could not start.
    const QString &reason() const { return reason_; }
    // The server's version, as its programs print it ("15.5").
    const QString &version() const { return version_; }

    // The account the server runs as, when not this process's own.
    const QString &owner() const { return owner_; }
    // A "postgresql://" URI of a database on the server, through its socket.
    QString uri(const QString &database) const;
    // Stops the server, ending every session, and starts it again on the same cluster.
    bool stop();
    bool restart();
    // Stops the server's every process where it stands (SIGSTOP), as a hung machine does:
    // connections stay open and nothing answers; resume() lets them go on (SIGCONT).
    bool pause();
    bool resume();

    // Runs statements on the maintenance database; returns false with `error` set on failure.
    bool administer(const QString &sql, QString *error = nullptr) const;

private:
    bool runAsOwner(const QString &program, const QStringList &arguments, QString *output);
    bool start(QString *output);
    // The postmaster and every process it started.
    QList<int> processes() const;
    bool signalAll(int signal) const;

    std::unique_ptr<QTemporaryDir> dir_;
    QString serverOptions_;
    QString binDir_;
    QString dataDir_;
    QString reason_;
    QString version_;
    QString owner_;  // the account the server runs as, when this runs as root
    int port_ = 0;
};
