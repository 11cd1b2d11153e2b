#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/engine.h"
#include "data/pglink.h"

struct pg_conn;
struct pg_result;

// A PostgreSQL server through libpq. Reads run without a transaction, so that a station that
// only looks holds nothing on the server; the transaction that Transaction::start asks for
// begins at the first write and ends with the commit, whose reply is checked.
class PgEngine : public Engine {
public:
    ~PgEngine() override;

    void open(const QString &uri) override;
    void close() override;
    bool isOpen() const override { return conn_ != nullptr; }

    std::unique_ptr<EngineStatement> prepare(Connection &connection, const QString &sql) override;
    int run(const QString &sql) override;

    qint64 lastInsertRowId() const override { return 0; }
    qint64 totalChanges() const override { return totalChanges_; }
    qint64 changes() const override { return changes_; }
    QString errorMessage() const override { return errorMessage_; }
    int errorCode() const override { return errorCode_; }

    int begin() override;
    int commit() override;
    int rollback() override;
    bool transactionOpen() const override;
    bool transactionAborted() const override;
    bool holdsRead() const override { return false; }

    // An apply's writes go out in libpq's pipeline mode: sent one after another without
    // waiting, answered together at the flush.
    void beginBatch() override { batching_ = true; }
    int flushBatch() override;
    void endBatch() noexcept override;

    void columnKey(const QString &table, const QString &column, const QString &declared,
                   bool *primaryKey, bool *autoKey) const override;
    QString returningClause(const QString &column) const override;
    DatabaseError::Kind kindOf(int code, const QString &text) const override;
    // Several stations write one register.
    bool checksOldValues() const override { return true; }
    QString tableLookupSql() const override {
        return QStringLiteral(
            "SELECT 1 FROM pg_tables WHERE schemaname = current_schema() AND tablename = ?");
    }
    qint64 clockOffsetMs() const override { return clockOffsetMs_; }

    int addSessionSetting(const QString &sql) override;
    bool lockSession(const QString &key, const QString &takenText) override;
    QString sessionProblem() const override { return lockTaken_ ? lockTakenText_ : QString(); }
    bool connectionLost() const override;
    Link reconnect() override;
    quint64 session() const override { return session_; }
    QString linkProblem() const override { return linkProblem_; }

    bool listen(const QString &channel) override;
    int noticeSocket() const override;
    std::vector<Notice> takeNotices() override;

    // Sends rows into the table's columns with COPY, in the transaction (begun here when one is
    // asked for): far faster than one insert a row. `nextRow` fills one row's values, in the
    // columns' order, and returns false after the last. Throws through the connection.
    void copyIn(Connection &connection, const QString &table, const QStringList &columns,
                const std::function<bool(std::vector<Value> &)> &nextRow);

    // For the statements: a result's outcome, noted as the last error or the last changes.
    // Returns 0 or the program's code for the failure; `write` statements begin the transaction
    // when one is wanted.
    int finish(pg_result *result);
    int beginIfWanted(bool write);
    // After a statement failed outside a transaction because the session was gone: connects
    // again; true when the statement may be tried once more.
    bool reconnectAfterLoss();
    // Sends a write into the open batch. Not batched: no batch, or no transaction to hold it;
    // failed: errorCode() says why.
    enum class Queued { Sent, NotBatched, Failed };
    Queued queue(const QByteArray &text, const std::vector<std::optional<std::string>> &values,
                 const ReplyHandler &done);
    // Before any other statement: the batch's replies are read first. 0 or the failure's code.
    int leavePipeline() { return inPipeline_ ? flushBatch() : 0; }
    pg_conn *connection() const { return conn_; }
    // libpq's PQexec, PQexecParams and PQprepare, with a bound on the wait: a server that sends
    // nothing for pglink::replyWaitMs() has its connection dropped, and the statement fails as
    // one whose server does not answer. nullptr when nothing could be sent.
    pg_result *exec(const char *sql) const;
    pg_result *execParams(const char *sql, int count, const char *const *values,
                          const int *lengths) const;
    pg_result *prepareNamed(const char *name, const char *sql, int count) const;
    // The next result of the command under way (PQgetResult), after a bounded wait.
    pg_result *nextResult() const;
    // pg_trgm takes only ASCII letters and digits as word characters (the database's LC_CTYPE
    // is C or POSIX).
    bool asciiWordsOnly() const { return asciiWordsOnly_; }
    QString relationName(unsigned int oid) const;
    QString attributeName(unsigned int oid, int number) const;

private:
    int fail(DatabaseError::Kind kind, const QString &message);
    // Sets a new session up as the last one was: its settings, notices and lock.
    void configureSession();
    // Every connection made, the first or a new one: a network connection that does not run
    // TLS with the server's certificate and name checked, whatever set it up, is dropped at
    // once and never used (linkProblem() says why); false then.
    bool acceptLink();
    // PQreset with the same bound on the wait as a statement's; true when connected.
    bool resetWithinWait();
    // The results of the command under way as PQexec hands them back: the last one.
    pg_result *awaitResult() const;
    // Asks for the session's lock; false when another session holds it.
    bool takeLock();
    // A connection the server or the network dropped is made again before the next statement
    // outside a transaction: a station goes on by itself once the server is back.
    void reconnectIfLost();
    // Reads a table's name, columns and key roles from the catalog into the caches.
    // The catalog rows of the tables `where` names (with `value` as its $1, when given).
    void loadRelations(const char *where, const char *value) const;
    void loadSchemaTables() const;
    void loadRelation(unsigned int oid) const;
    static quint64 attributeKey(unsigned int oid, int number) {
        return (quint64(oid) << 16) | quint64(quint16(number));
    }
    // Reads the replies up to the pipeline's sync; handlers are called while `handle` and no
    // reply failed. 0 or the first failure's code.
    int readPipeline(bool handle, std::exception_ptr *thrown);
    // Sets `name` to the statement prepared for `text` on this session, prepared now when it is
    // new, or to nullptr when it is not to be; 0 or the failure's code.
    int prepare(const QByteArray &text, int parameters, const QByteArray **name);
    // Reads and lets go of what the pipeline still owes.
    void dropPipeline() noexcept;
    QHash<QByteArray, QByteArray> prepared_;
    pg_conn *conn_ = nullptr;
    std::unique_ptr<pglink::Parameters> parameters_;
    // The last wait for the server ran out, and its connection was dropped.
    mutable bool timedOut_ = false;
    QString linkProblem_;    // why the last connection made was refused
    QString failedAttempt_;  // libpq's word on the last attempt to connect again that failed
    bool batching_ = false;
    bool inPipeline_ = false;
    std::vector<ReplyHandler> replies_;  // sent, not yet read
    bool wanted_ = false;                // a transaction is asked for
    bool begun_ = false;                 // and has begun on the server
    qint64 totalChanges_ = 0;
    qint64 changes_ = 0;
    QString errorMessage_;
    int errorCode_ = 0;
    qint64 clockOffsetMs_ = 0;
    mutable QHash<unsigned int, QString> relations_;
    mutable QHash<quint64, QString> attributes_;
    mutable QHash<QString, std::pair<bool, bool>> keys_;
    mutable bool asciiWordsOnly_ = true;  // the database's LC_CTYPE is C or POSIX
    QStringList channels_;                // listened to, again after a new connection
    QStringList sessionSettings_;         // run again after a new connection
    QByteArray lockKey_;                  // the session's lock, taken again after a new connection
    QString lockTakenText_;
    bool lockTaken_ = false;  // by another session, while this one was away
    bool writing_ = false;    // the statement under way may write
    bool resetting_ = false;  // connecting again without waiting
    qint64 resetStartedMs_ = 0;
    int polling_ = 0;  // what the reconnect waits for (PostgresPollingStatusType)
    quint64 session_ = 0;
};
