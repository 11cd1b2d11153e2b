/*
 * Names each test database from a counter, clones it and drops it again, all through one cluster
 * object built on first use.
 */
#include "pgserver.h"

#include <atomic>

PgServer &PgServer::instance() {
    static PgServer server;
    return server;
}

PgServer::PgServer()
    : PgCluster(QStringLiteral("-F -c max_connections=30 -c shared_buffers=16MB")) {}

PgTestDatabase::PgTestDatabase() {
    PgServer &server = PgServer::instance();
    if (!server.available())
        return;
    static std::atomic<int> counter = 0;
    const QString name = QStringLiteral("case%1").arg(++counter);
    QString error;
    // On failure name_ stays empty, so isValid() is false and the destructor has nothing to drop.
    if (!server.administer(QStringLiteral("CREATE DATABASE %1 TEMPLATE template1").arg(name),
                           &error))
        qWarning("cannot create the test database: %s", qPrintable(error));
    else
        name_ = name;
}

PgTestDatabase::~PgTestDatabase() {
    if (isValid())
        PgServer::instance().administer(
            QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name_));
}
