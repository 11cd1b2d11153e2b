#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>
#include <memory>

#include "core/database.h"

class PgTestDatabase;

// A case that runs on both engines has `_data` rows named after the engine: "sqlite" and
// "postgresql", or "sqlite: …" and "postgresql: …" beside other columns.
inline constexpr const char *testEngines[] = {"sqlite", "postgresql"};
// One row per engine, for a case that needs nothing else.
void addEngineRows();
// The engine the running row names ("sqlite" outside a `_data` row).
QString rowEngine();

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
    // A database of the engine the running `_data` row names.
    static std::unique_ptr<TestDatabase> forRow() { return make(rowEngine()); }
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
    // A write of another program on the file that may not wait for a lock (SQLite only): the
    // engine's text when it could not commit at once, empty when it did.
    QString writeAtOnce() const;
    // Same, on the shared connection inside the open transaction.
    QVariantList inside(const QString &sql, const QVariantList &params = {});

    // Why a server database could not be made.
    static QString skipReason();

    // Adds a ticket with the given columns through a second connection.
    void addTicket(const QString &number, const QVariantMap &columns = {});

    // Makes the database refuse the update of a ticket with `message` as the engine's text, as
    // a refusing trigger or a failing disk would; `condition`, on the new values ("new.备注 =
    // 'bad'"), limits it to some tickets.
    void refuseTicketUpdates(const QString &message, const QString &condition = {});
    // Notes the 票号 of every ticket an update reaches in table "log" (id, n), in order.
    void logTicketUpdates();

private:
    // A second connection, as another program's (see outside()).
    void openOutside(Connection &other) const;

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

// Opens `db`, a database of the engine the running `_data` row names; skips the row with the
// reason where the server cannot give one.
#define OPEN_ROW_DATABASE(db)               \
    const auto db = TestDatabase::forRow(); \
    TEST_DATABASE_REQUIRE(*db)
