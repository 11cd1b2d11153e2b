#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <memory>

#include "core/database.h"

class PgTestDatabase;

// A real database file in a temporary folder, made with the program's own schema, and the
// shared connection and transaction opened on it as start-up opens them. The folder is the
// working directory while the object lives, and holds the shipped ticket template.
//
// Or, made with `onServer`, a database of its own on the throwaway PostgreSQL server, made
// with the server's schema (the operator's row and the site's template of the scale
// settings), connected by start-up as the station `station`.
class TestDatabase {
public:
    explicit TestDatabase(const QString &operatorPassword = {});
    struct OnServer {
        QString station = QStringLiteral("入口磅");
    };
    explicit TestDatabase(const OnServer &server);
    // A file, or a server database when `engine` is "postgresql", as `_data` rows name them.
    static std::unique_ptr<TestDatabase> make(const QString &engine);
    ~TestDatabase();

    // False when the server could not start or the database could not be made.
    bool isValid() const { return !name_.isEmpty(); }
    bool onServer() const;
    // The database's name: the file's path or the server database's URI.
    const QString &name() const { return name_; }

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

    // Why a server database could not be made.
    static QString skipReason();

    // Adds a ticket with the given columns through a second connection.
    void addTicket(const QString &number, const QVariantMap &columns = {});

private:
    QTemporaryDir dir_;
    QString previousDir_;
    std::unique_ptr<PgTestDatabase> server_;
    QString name_;
    Database module_;
};

// Skips a case whose database could not be made on the server, with the reason.
#define TEST_DATABASE_REQUIRE(db)                          \
    do {                                                   \
        if (!(db).isValid())                               \
            QSKIP(qPrintable(TestDatabase::skipReason())); \
    } while (false)
