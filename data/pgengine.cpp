#include "data/pgengine.h"

#include <libpq-fe.h>
#include <poll.h>

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/errors.h"
#include "data/messages.h"
#include "data/pgdetail.h"
#include "data/pglink.h"
#include "data/pgsqltext.h"

using namespace pgdetail;

namespace {

// A reconnect that has not reached the server after this long is given up and begun again.
constexpr qint64 giveUpResetMs = 10000;
using Kind = DatabaseError::Kind;

// The server's SQLSTATE as the program's kind of failure.
Kind kindOfState(const char *state) {
    const std::string s = state ? state : "";
    if (s.size() != 5)
        return Kind::ConnectionLost;  // no reply: the connection is gone
    const std::string cls = s.substr(0, 2);
    if (s == "23505")
        return Kind::Duplicate;
    if (cls == "23")
        return Kind::Constraint;
    // A row another session kept locked for longer than this one waits (lock_timeout).
    if (s == "55P03")
        return Kind::LockTimeout;
    // Two saves that each waited for a row the other held, or that the server could not
    // order: one of them is undone, and is worth saving again.
    if (s == "40001" || s == "40P01")
        return Kind::Conflict;
    if (s == "57014")
        return Kind::Busy;
    // RAISE EXCEPTION of the program's own checks on the server: a text for the operator.
    if (s == "P0001")
        return Kind::Refused;
    if (s == "53100")
        return Kind::Full;
    if (cls == "22")
        return Kind::Mismatch;
    if (cls == "08" || cls == "57")
        return Kind::ConnectionLost;
    if (cls == "58")
        return Kind::Io;
    if (s == "42501" || s == "25006")
        return Kind::ReadOnly;
    if (s == "42P01")
        return Kind::NoSuchTable;
    if (s == "25P02")
        return Kind::Aborted;
    if (s == "28000" || s == "28P01")
        return Kind::Permission;
    if (cls == "42")
        return Kind::Statement;
    return Kind::Other;
}

}  // namespace

PgEngine::~PgEngine() {
    close();
}

PGresult *PgEngine::nextResult() const {
    while (PQisBusy(conn_)) {
        if (!pglink::waitForSocket(conn_, false, pglink::replyWaitMs())) {
            // Nothing for so long: a server that stopped, or a link cut without a word. The
            // transaction it held is as good as gone; a new connection is made later.
            timedOut_ = true;
            pglink::dropLink(conn_);
            break;
        }
        if (PQconsumeInput(conn_) != 1)
            break;  // the connection failed: the result says so
    }
    return PQgetResult(conn_);
}

PGresult *PgEngine::awaitResult() const {
    PGresult *last = nullptr;
    while (PGresult *next = nextResult()) {
        PQclear(last);
        last = next;
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH ||
            PQstatus(conn_) == CONNECTION_BAD)
            break;
    }
    return last;
}

PGresult *PgEngine::exec(const char *sql) const {
    timedOut_ = false;
    return PQsendQuery(conn_, sql) == 1 ? awaitResult() : nullptr;
}

PGresult *PgEngine::execParams(const char *sql, int count, const char *const *values,
                               const int *lengths) const {
    timedOut_ = false;
    return PQsendQueryParams(conn_, sql, count, nullptr, values, lengths, nullptr, 0) == 1
               ? awaitResult()
               : nullptr;
}

PGresult *PgEngine::prepareNamed(const char *name, const char *sql, int count) const {
    timedOut_ = false;
    return PQsendPrepare(conn_, name, sql, count, nullptr) == 1 ? awaitResult() : nullptr;
}

void PgEngine::open(const QString &uri) {
    if (conn_)
        return;
    auto parameters = std::make_unique<pglink::Parameters>(uri);
    if (!parameters->problem().isEmpty())
        throw DatabaseError(parameters->problem(), Kind::CantOpen);
    PGconn *conn = PQconnectdbParams(parameters->keywords(), parameters->values(), 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        throw DatabaseError(message, Kind::CantOpen);
    }
    if (const QString refused = pglink::unprotectedLink(conn); !refused.isEmpty()) {
        PQfinish(conn);
        throw DatabaseError(refused, Kind::CantOpen);
    }
    conn_ = conn;
    parameters_ = std::move(parameters);
    timedOut_ = false;
    linkProblem_.clear();
    ++session_;
    configureSession();
    // The server's clock against this computer's, taken at the middle of the round trip:
    // stations whose clocks disagree still make their ticket numbers from one time.
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    Result time(exec("SELECT (extract(epoch FROM clock_timestamp()) * 1000)::int8"));
    const qint64 received = QDateTime::currentMSecsSinceEpoch();
    clockOffsetMs_ = PQresultStatus(time.get()) == PGRES_TUPLES_OK && PQntuples(time.get()) == 1
                         ? std::atoll(PQgetvalue(time.get(), 0, 0)) - (sent + received) / 2
                         : 0;
}

bool PgEngine::acceptLink() {
    linkProblem_ = pglink::unprotectedLink(conn_);
    if (linkProblem_.isEmpty())
        return true;
    // Not one statement goes over it: libpq is left with a connection it knows is gone.
    pglink::dropLink(conn_);
    return false;
}

bool PgEngine::resetWithinWait() {
    failedAttempt_.clear();
    const auto failed = [this] {
        failedAttempt_ = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        return false;
    };
    if (PQresetStart(conn_) != 1)
        return failed();
    const QDeadlineTimer deadline(pglink::replyWaitMs());
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK && polling != PGRES_POLLING_FAILED) {
        if (!pglink::waitForSocket(conn_, polling == PGRES_POLLING_WRITING,
                                   int(deadline.remainingTime()))) {
            pglink::dropLink(conn_);
            return failed();
        }
        polling = PQresetPoll(conn_);
    }
    if (polling != PGRES_POLLING_OK)
        return failed();
    return acceptLink();
}

void PgEngine::configureSession() {
    prepared_.clear();  // a new session has none
    // Texts travel as UTF-8, and date-times in the one form the statements read.
    PQsetClientEncoding(conn_, "UTF8");
    Result settings(exec("SET datestyle TO ISO, YMD"));
    for (const QString &sql : std::as_const(sessionSettings_))
        PQclear(exec(sql.toUtf8().constData()));
    for (const QString &channel : std::as_const(channels_))
        PQclear(exec((QStringLiteral("LISTEN ") + quotedIdentifier(channel)).toUtf8().constData()));
    if (!lockKey_.isEmpty())
        lockTaken_ = !takeLock();
    loadSchemaTables();
}

void PgEngine::reconnectIfLost() {
    // A transaction the lost connection held is gone with it, and its end reports that; only
    // between transactions is the connection made again.
    if (!conn_ || begun_ || (PQstatus(conn_) == CONNECTION_OK && !resetting_))
        return;
    resetting_ = false;  // a statement waits for its connection, and starts it afresh
    if (!resetWithinWait())
        return;  // still away, or refused: the statement fails and says so
    ++session_;
    configureSession();
}

bool PgEngine::reconnectAfterLoss() {
    if (begun_ || !connectionLost())
        return false;
    reconnectIfLost();
    return PQstatus(conn_) == CONNECTION_OK;
}

bool PgEngine::connectionLost() const {
    return conn_ && PQstatus(conn_) == CONNECTION_BAD;
}

Engine::Link PgEngine::reconnect() {
    if (!conn_)
        return Link::Down;
    if (!resetting_) {
        if (PQstatus(conn_) == CONNECTION_OK)
            return Link::Up;
        // The end of the transaction the connection held reports its loss first.
        if (begun_ || PQresetStart(conn_) != 1)
            return Link::Down;
        resetting_ = true;
        resetStartedMs_ = QDateTime::currentMSecsSinceEpoch();
        polling_ = PGRES_POLLING_WRITING;
    }
    // Asked only when the socket is ready for it, as libpq wants; never waits.
    pollfd ready{PQsocket(conn_), short(polling_ == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
    if (ready.fd >= 0 && poll(&ready, 1, 0) == 0) {
        if (QDateTime::currentMSecsSinceEpoch() - resetStartedMs_ < giveUpResetMs)
            return Link::Connecting;
        resetting_ = false;  // a server that never answers: the next attempt starts afresh
        pglink::dropLink(conn_);
        return Link::Down;
    }
    polling_ = PQresetPoll(conn_);
    switch (polling_) {
        case PGRES_POLLING_OK:
            resetting_ = false;
            failedAttempt_.clear();
            if (!acceptLink())
                return Link::Down;
            ++session_;
            configureSession();
            return Link::Up;
        case PGRES_POLLING_FAILED:
            resetting_ = false;
            return Link::Down;
        default:
            return Link::Connecting;
    }
}

int PgEngine::addSessionSetting(const QString &sql) {
    reconnectIfLost();
    sessionSettings_ << sql;
    Result result(exec(sql.toUtf8().constData()));
    return finish(result.get());
}

bool PgEngine::takeLock() {
    const char *values[] = {lockKey_.constData()};
    Result result(
        execParams("SELECT pg_try_advisory_lock(hashtextextended($1, 0))", 1, values, nullptr));
    return PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
           PQgetvalue(result.get(), 0, 0)[0] == 't';
}

bool PgEngine::lockSession(const QString &key, const QString &takenText) {
    reconnectIfLost();
    lockKey_ = key.toUtf8();
    lockTakenText_ = takenText;
    lockTaken_ = false;
    if (takeLock())
        return true;
    lockKey_.clear();
    return false;
}

void PgEngine::close() {
    if (!conn_)
        return;
    // Closing the connection ends an open transaction without a commit on the server.
    PQfinish(conn_);
    conn_ = nullptr;
    wanted_ = begun_ = false;
    batching_ = inPipeline_ = false;
    replies_.clear();
}

std::unique_ptr<EngineStatement> PgEngine::prepare(Connection &connection, const QString &sql) {
    if (sql.trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("空语句：%1").arg(sql));
    return makeStatement(connection, *this, sql);
}

int PgEngine::fail(Kind kind, const QString &message) {
    // The engine's code of a failure is its kind.
    errorCode_ = int(kind);
    errorMessage_ = message;
    return errorCode_;
}

int PgEngine::finish(PGresult *result) {
    switch (PQresultStatus(result)) {
        case PGRES_COMMAND_OK:
        case PGRES_TUPLES_OK: {
            const char *tuples = PQcmdTuples(result);
            const QByteArray status = PQcmdStatus(result);
            // Rows changed count for writes only: a SELECT's row count is no change.
            if (tuples && *tuples &&
                (status.startsWith("INSERT") || status.startsWith("UPDATE") ||
                 status.startsWith("DELETE") || status.startsWith("MERGE"))) {
                changes_ = std::atoll(tuples);
                totalChanges_ += changes_;
            }
            return 0;
        }
        default:
            break;
    }
    const char *primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    QString message = QString::fromUtf8(primary ? primary : PQerrorMessage(conn_)).trimmed();
    // The operator reads this one in their own words; the server's text follows for the
    // engineer.
    // A fatal error ends the session: the server closes the connection after it, which libpq
    // may not have read yet when the reply comes out of a pipeline.
    const char *severity =
        result ? PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
    const bool sessionEnded =
        severity && (qstrcmp(severity, "FATAL") == 0 || qstrcmp(severity, "PANIC") == 0);
    if (PQstatus(conn_) == CONNECTION_BAD || sessionEnded) {
        const bool saving = writing_ || begun_;
        if (timedOut_)
            return fail(Kind::ConnectionLost, messages::serverNotAnswering(saving));
        // A connection made again and refused: why, rather than libpq's word on its end.
        if (!linkProblem_.isEmpty())
            message = linkProblem_;
        else if (!result && !failedAttempt_.isEmpty())
            message = failedAttempt_;
        return fail(Kind::ConnectionLost, saving ? messages::connectionLostInSave(message)
                                                 : messages::connectionLost(message));
    }
    return fail(kindOfState(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr),
                message);
}

int PgEngine::beginIfWanted(bool write) {
    reconnectIfLost();
    writing_ = write;
    if (write && lockTaken_) {
        // Another program took this station's name while the server was away: nothing is
        // written under it until this one holds the name again.
        if (PQstatus(conn_) == CONNECTION_OK && takeLock())
            lockTaken_ = false;
        else
            return fail(Kind::ReadOnly, lockTakenText_);
    }
    if (!write || !wanted_ || begun_)
        return 0;
    Result result(exec("BEGIN"));
    int code = finish(result.get());
    // A BEGIN that found the session gone did nothing: begun again on a new one.
    if (code != 0 && reconnectAfterLoss()) {
        if (lockTaken_)
            return fail(Kind::ReadOnly, lockTakenText_);
        result.reset(exec("BEGIN"));
        code = finish(result.get());
    }
    if (code == 0)
        begun_ = true;
    return code;
}

bool PgEngine::listen(const QString &channel) {
    reconnectIfLost();
    if (!channels_.contains(channel))
        channels_ << channel;
    // Outside a transaction LISTEN takes effect at once; inside one, at its commit.
    Result result(
        exec((QStringLiteral("LISTEN ") + quotedIdentifier(channel)).toUtf8().constData()));
    return finish(result.get()) == 0;
}

int PgEngine::noticeSocket() const {
    return conn_ ? PQsocket(conn_) : -1;
}

std::vector<Engine::Notice> PgEngine::takeNotices() {
    std::vector<Notice> notices;
    if (!conn_)
        return notices;
    // Reads what the socket holds without waiting; notices that came with the replies of
    // earlier statements are already queued.
    PQconsumeInput(conn_);
    const int self = PQbackendPID(conn_);
    while (PGnotify *notice = PQnotifies(conn_)) {
        if (notice->be_pid != self)
            notices.push_back(
                {QString::fromUtf8(notice->relname), QString::fromUtf8(notice->extra)});
        PQfreemem(notice);
    }
    return notices;
}
int PgEngine::run(const QString &sql) {
    if (const int code = leavePipeline(); code != 0)
        return code;
    if (const int code = beginIfWanted(pgStatementWrites(sql)); code != 0)
        return code;
    QStringList names;
    Result result(exec(pgStatementText(sql, &names).toUtf8().constData()));
    return finish(result.get());
}

int PgEngine::begin() {
    // Asked again while one had begun: that one ended without this engine's word (the
    // connection was lost with it), and the next write begins another, connecting again first.
    begun_ = false;
    wanted_ = true;
    return 0;
}

int PgEngine::commit() {
    writing_ = true;
    if (const int code = leavePipeline(); code != 0)
        return code;
    const bool begun = begun_;
    wanted_ = begun_ = false;
    if (!begun)
        return 0;
    Result result(exec("COMMIT"));
    if (const int code = finish(result.get()); code != 0)
        return code;
    // A transaction that a failed statement aborted answers COMMIT with ROLLBACK and no
    // error: nothing of it is stored, and that is a failed commit.
    if (qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0)
        return fail(Kind::Aborted, messages::commitRolledBack());
    return 0;
}

int PgEngine::rollback() {
    dropPipeline();
    const bool begun = begun_;
    wanted_ = begun_ = false;
    if (!begun)
        return 0;
    Result result(exec("ROLLBACK"));
    return finish(result.get());
}

bool PgEngine::transactionOpen() const {
    if (!begun_)
        return wanted_ && PQstatus(conn_) == CONNECTION_OK;
    const PGTransactionStatusType status = PQtransactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

bool PgEngine::transactionAborted() const {
    return begun_ && PQtransactionStatus(conn_) == PQTRANS_INERROR;
}
void PgEngine::copyIn(Connection &connection, const QString &table, const QStringList &columns,
                      const std::function<bool(std::vector<Value> &)> &nextRow) {
    if (beginIfWanted(true) != 0)
        connection.raiseLastError();
    QStringList names;
    for (const QString &column : columns)
        names << quotedIdentifier(column);
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN")
                               .arg(quotedIdentifier(table), names.join(QStringLiteral(", ")))
                               .toUtf8();
    Result start(exec(sql.constData()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
        finish(start.get());
        connection.raiseLastError();
    }
    std::string buffer;
    std::vector<Value> row;
    bool sent = true;
    while (sent && nextRow(row)) {
        appendCopyRow(buffer, row);
        if (buffer.size() >= 256 * 1024) {
            sent = PQputCopyData(conn_, buffer.data(), int(buffer.size())) == 1;
            buffer.clear();
        }
    }
    if (sent && !buffer.empty())
        sent = PQputCopyData(conn_, buffer.data(), int(buffer.size())) == 1;
    PQputCopyEnd(conn_, sent ? nullptr : "the rows could not be sent");
    int code = 0;
    bool first = true;
    while (PGresult *next = nextResult()) {
        Result result(next);
        if (first)
            code = finish(result.get());
        first = false;
    }
    if (first)
        code = finish(nullptr);
    if (code != 0)
        connection.raiseLastError();
}
QString PgEngine::returningClause(const QString &column) const {
    return QStringLiteral(" RETURNING ") + quotedIdentifier(column);
}

DatabaseError::Kind PgEngine::kindOf(int code, const QString &) const {
    return Kind(code);
}
