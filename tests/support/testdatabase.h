#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

#include "core/database.h"

// A real database file in a temporary folder, made with the program's own schema, and the
// shared connection and transaction opened on it as start-up opens them. The folder is the
// working directory while the object lives, and holds the shipped ticket template.
class TestDatabase {
public:
    explicit TestDatabase(const QString &operatorPassword = {});
    ~TestDatabase();

    QString dir() const { return dir_.path(); }
    QString path() const { return dir_.filePath(QStringLiteral("database.db")); }
    Database &database() { return module_; }
    Connection &connection() { return module_.connection(); }
    Transaction &transaction() { return module_.transaction(); }

    // Runs a statement on a second, independent connection (as another program would) and
    // returns the first column of every row as text (NULL as an invalid QVariant).
    QVariantList outside(const QString &sql, const QVariantList &params = {}) const;
    // Same, on the shared connection inside the open transaction.
    QVariantList inside(const QString &sql, const QVariantList &params = {});

    // Adds a ticket with the given columns through a second connection.
    void addTicket(const QString &number, const QVariantMap &columns = {});

private:
    QTemporaryDir dir_;
    QString previousDir_;
    Database module_;
};
