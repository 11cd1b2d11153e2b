#include "data/pgengine.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <QDate>
#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/errors.h"
#include "data/messages.h"

namespace {

// Type numbers of the built-in types (pg_type.oid), fixed by the server.
enum : Oid {
    boolOid = 16,
    int8Oid = 20,
    int2Oid = 21,
    int4Oid = 23,
    textOid = 25,
    float4Oid = 700,
    float8Oid = 701,
    bpcharOid = 1042,
    varcharOid = 1043,
    dateOid = 1082,
    timestampOid = 1114,
    timestamptzOid = 1184,
    numericOid = 1700,
};

bool isIntegerType(Oid type) {
    return type == int8Oid || type == int2Oid || type == int4Oid;
}

bool isNumberType(Oid type) {
    return isIntegerType(type) || type == float4Oid || type == float8Oid || type == numericOid;
}

// A reconnect that has not reached the server after this long is given up and begun again.
constexpr qint64 giveUpResetMs = 10000;

// DatabaseError carries the program's codes, which are SQLite's primary result codes; the
// server's SQLSTATE classes map onto the causes the program acts on.
int codeOfState(const char *state) {
    const std::string s = state ? state : "";
    if (s.size() != 5)
        return SQLITE_IOERR;  // no reply: the connection is gone
    const std::string cls = s.substr(0, 2);
    if (s == "23505")
        return SQLITE_CONSTRAINT_UNIQUE;
    if (cls == "23")
        return SQLITE_CONSTRAINT;
    // A row another session kept locked for longer than this one waits (lock_timeout).
    if (s == "55P03")
        return SQLITE_BUSY_TIMEOUT;
    if (s == "40001" || s == "40P01" || s == "57014")
        return SQLITE_BUSY;
    if (s == "53100")
        return SQLITE_FULL;
    if (cls == "22")
        return SQLITE_MISMATCH;
    if (cls == "08" || cls == "57" || cls == "58")
        return SQLITE_IOERR;
    if (s == "42501" || s == "25006")
        return SQLITE_READONLY;
    if (s == "25P02")
        return SQLITE_ABORT;
    return SQLITE_ERROR;
}

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80;
}

QString firstWord(const QString &sql) {
    qsizetype i = 0;
    while (i < sql.size() && (sql[i].isSpace() || sql[i] == u'('))
        ++i;
    qsizetype j = i;
    while (j < sql.size() && isNameChar(sql[j]))
        ++j;
    return sql.mid(i, j - i).toLower();
}

// Units of 1/10000 from the server's text of a number, exact where the text has at most four
// fraction digits.
std::optional<qint64> decimalUnitsOfText(std::string_view text) {
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    qint64 units = 0;
    int intDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (++intDigits > 14)
            return std::nullopt;
        units = units * 10 + (text[i++] - '0');
    }
    units *= Value::decimalScale;
    if (i < text.size() && text[i] == '.') {
        ++i;
        qint64 scale = Value::decimalScale / 10;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (scale == 0)
                return std::nullopt;
            units += (text[i++] - '0') * scale;
            scale /= 10;
        }
    }
    if (i != text.size())
        return std::nullopt;
    return negative ? -units : units;
}

// "YYYY-MM-DD[ HH:MM:SS[.fff…]]", the ISO form the connection asks for.
std::optional<qint64> dateTimeMsOfText(std::string_view text) {
    auto number = [&text](std::size_t from, std::size_t length, int *out) {
        if (from + length > text.size())
            return false;
        const auto r = std::from_chars(text.data() + from, text.data() + from + length, *out);
        return r.ec == std::errc() && r.ptr == text.data() + from + length;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!number(0, 4, &y) || text.size() < 10 || text[4] != '-' || !number(5, 2, &mo) ||
        text[7] != '-' || !number(8, 2, &d))
        return std::nullopt;
    int ms = 0;
    if (text.size() > 10) {
        if (text[10] != ' ' || !number(11, 2, &h) || text[13] != ':' || !number(14, 2, &mi) ||
            text[16] != ':' || !number(17, 2, &s))
            return std::nullopt;
        std::size_t i = 19;
        if (i < text.size() && text[i] == '.') {
            int scale = 100;
            for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
                ms += (text[i] - '0') * scale;
                scale /= 10;
            }
        }
        if (i != text.size())
            return std::nullopt;
    }
    const QDate date(y, mo, d);
    if (!date.isValid())
        return std::nullopt;
    return QDate(1899, 12, 30).daysTo(date) * 86400000 + ((h * 60 + mi) * 60 + s) * 1000 + ms;
}

// A value in the text form the server reads for any column type; nothing for NULL.
std::optional<std::string> serverText(const Value &value) {
    switch (value.type()) {
        case Value::Type::Null:
            return std::nullopt;
        case Value::Type::Integer:
            return std::to_string(value.asInteger());
        case Value::Type::Real:
            return QByteArray::number(value.asReal(), 'g', 17).toStdString();
        case Value::Type::Decimal:
            return Value::formatDecimalUnits(value.asDecimalUnits()).toStdString();
        case Value::Type::DateTime:
            return value.asDateTime()
                .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                .toStdString();
        case Value::Type::Text:
            return std::string(value.utf8());
    }
    return std::nullopt;
}

// One row of COPY's text form: tab-separated fields, "\N" for NULL, and the characters that
// would end a field or a row escaped with a backslash.
void appendCopyRow(std::string &out, const std::vector<Value> &row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i > 0)
            out += '\t';
        const std::optional<std::string> text = serverText(row[i]);
        if (!text) {
            out += "\\N";
            continue;
        }
        for (const char c : *text) {
            switch (c) {
                case '\\':
                    out += "\\\\";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += c;
            }
        }
    }
    out += '\n';
}

// Bound values as libpq takes them: text or NULL, with their lengths.
struct ParameterArrays {
    explicit ParameterArrays(const std::vector<std::optional<std::string>> &bound)
        : values(bound.size()), lengths(bound.size()) {
        for (std::size_t i = 0; i < bound.size(); ++i) {
            values[i] = bound[i] ? bound[i]->c_str() : nullptr;
            lengths[i] = bound[i] ? int(bound[i]->size()) : 0;
        }
    }
    std::vector<const char *> values;
    std::vector<int> lengths;
};

class PgStatement : public EngineStatement {
public:
    PgStatement(Connection &connection, PgEngine &engine, const QString &sql)
        : connection_(connection), engine_(engine) {
        QStringList names;
        const QString text = pgStatementText(sql, &names, &patternSites_);
        text_ = text.toUtf8();
        if (!patternSites_.isEmpty())
            patternText_ = text;
        names_ = names;
        writes_ = pgStatementWrites(sql);
        values_.resize(std::size_t(names_.size()));
    }

    int parameterCount() const override { return int(names_.size()); }
    QString parameterName(int index) const override { return names_.value(index - 1); }

    void bind(int index, const Value &value, bool) override {
        if (index < 1 || index > parameterCount())
            throw DatabaseError(QStringLiteral("参数序号 %1 超出范围").arg(index), SQLITE_RANGE);
        values_[std::size_t(index - 1)] = serverText(value);
    }

    void clearBindings() override {
        for (auto &v : values_)
            v.reset();
    }

    bool send(const ReplyHandler &done) override {
        if (!writes_)
            return false;
        switch (engine_.queue(text_, values_, done)) {
            case PgEngine::Queued::Sent:
                return true;
            case PgEngine::Queued::NotBatched:
                return false;
            case PgEngine::Queued::Failed:
                break;
        }
        connection_.raiseLastError();
    }

    bool step() override {
        if (!result_) {
            if (engine_.leavePipeline() != 0 || engine_.beginIfWanted(writes_) != 0)
                connection_.raiseLastError();
            const ParameterArrays params(values_);
            const QByteArray text =
                patternSites_.isEmpty()
                    ? text_
                    : pgPatternText(patternText_, patternSites_, values_, engine_.asciiWordsOnly())
                          .toUtf8();
            const auto run = [&] {
                result_.reset(PQexecParams(engine_.connection(), text.constData(),
                                           int(params.values.size()), nullptr, params.values.data(),
                                           params.lengths.data(), nullptr, 0));
                return engine_.finish(result_.get());
            };
            int code = run();
            // A read that met the end of a session the server had already closed (a restart
            // the station had not yet seen) is asked once more on a new one: nothing was done.
            if (code != 0 && !writes_ && engine_.reconnectAfterLoss())
                code = run();
            if (code != 0) {
                result_.reset();
                connection_.raiseLastError();
            }
            row_ = 0;
        } else {
            ++row_;
        }
        return row_ < PQntuples(result_.get());
    }

    void reset() override {
        result_.reset();
        row_ = -1;
    }

    int columnCount() const override { return result_ ? PQnfields(result_.get()) : 0; }
    QString columnName(int column) const override {
        return QString::fromUtf8(PQfname(result_.get(), column));
    }

    QString declaredType(int column) const override {
        const int modifier = PQfmod(result_.get(), column);
        switch (PQftype(result_.get(), column)) {
            case int2Oid:
                return QStringLiteral("SMALLINT");
            case int4Oid:
                return QStringLiteral("INTEGER");
            case int8Oid:
                return QStringLiteral("BIGINT");
            case float4Oid:
                return QStringLiteral("REAL");
            case float8Oid:
                return QStringLiteral("DOUBLE PRECISION");
            case numericOid:
                return modifier >= 4 ? QStringLiteral("NUMERIC(%1,%2)")
                                           .arg((modifier - 4) >> 16)
                                           .arg((modifier - 4) & 0xffff)
                                     : QStringLiteral("NUMERIC");
            case dateOid:
                return QStringLiteral("DATE");
            case timestampOid:
                return QStringLiteral("TIMESTAMP");
            case timestamptzOid:
                return QStringLiteral("TIMESTAMPTZ");
            case varcharOid:
                return modifier >= 4 ? QStringLiteral("VARCHAR(%1)").arg(modifier - 4)
                                     : QStringLiteral("VARCHAR");
            case bpcharOid:
                return modifier >= 4 ? QStringLiteral("CHAR(%1)").arg(modifier - 4)
                                     : QStringLiteral("CHAR");
            case textOid:
                return QStringLiteral("TEXT");
            case boolOid:
                return QStringLiteral("BOOLEAN");
            default:
                return {};
        }
    }

    QString tableName(int column) const override {
        const Oid table = PQftable(result_.get(), column);
        return table == InvalidOid ? QString() : engine_.relationName(table);
    }

    QString originName(int column) const override {
        const Oid table = PQftable(result_.get(), column);
        return table == InvalidOid
                   ? QString()
                   : engine_.attributeName(table, PQftablecol(result_.get(), column));
    }

    bool isNull(int column) const override { return PQgetisnull(result_.get(), row_, column); }

    FieldKind storageKind(int column) const override {
        const Oid type = PQftype(result_.get(), column);
        if (isIntegerType(type))
            return FieldKind::Integer;
        if (type == float4Oid || type == float8Oid)
            return FieldKind::Real;
        if (type == numericOid)
            return FieldKind::Decimal;
        if (type == timestampOid || type == dateOid)
            return FieldKind::DateTime;
        return FieldKind::Text;
    }

    std::optional<std::string_view> textOrNull(int column) const override {
        if (PQgetisnull(result_.get(), row_, column))
            return std::nullopt;
        return text(column);
    }

    Value value(int column, FieldKind kind) const override {
        if (PQgetisnull(result_.get(), row_, column))
            return {};
        const std::string_view stored = text(column);
        const Oid type = PQftype(result_.get(), column);
        const bool number = isNumberType(type);
        const double real = number ? std::strtod(stored.data(), nullptr) : 0;
        switch (kind) {
            case FieldKind::Text:
                return Value::fromUtf8(stored.data(), qsizetype(stored.size()));
            case FieldKind::Integer:
                if (isIntegerType(type))
                    return Value::integer(std::strtoll(stored.data(), nullptr, 10));
                if (number)
                    return std::fabs(real) < 9.2e18 ? Value::integer(qint64(real))
                                                    : Value::real(real);
                break;
            case FieldKind::Real:
                if (number)
                    return Value::real(real);
                break;
            case FieldKind::Decimal:
                if (number) {
                    if (std::fabs(real) < Value::decimalLimit) {
                        if (const auto units = decimalUnitsOfText(stored))
                            return Value::decimalUnits(*units);
                        return Value::decimal(real);
                    }
                    // Beyond the fixed-point form: kept as the number it is.
                    return isIntegerType(type)
                               ? Value::integer(std::strtoll(stored.data(), nullptr, 10))
                               : Value::real(real);
                }
                break;
            case FieldKind::DateTime:
                if (type == timestampOid || type == dateOid) {
                    if (const auto ms = dateTimeMsOfText(stored))
                        return Value::dateTimeMs(*ms);
                }
                break;
        }
        return valueOfStoredText(Value::fromUtf8(stored.data(), qsizetype(stored.size())), kind);
    }

private:
    std::string_view text(int column) const {
        return std::string_view(PQgetvalue(result_.get(), row_, column),
                                std::size_t(PQgetlength(result_.get(), row_, column)));
    }

    Connection &connection_;
    PgEngine &engine_;
    QByteArray text_;
    QStringList names_;
    // The LIKEs whose form each run chooses from its pattern, in the text they stand in.
    QList<PgPatternSite> patternSites_;
    QString patternText_;
    bool writes_ = false;
    std::vector<std::optional<std::string>> values_;
    Result result_;
    int row_ = -1;
};

}  // namespace

PgEngine::~PgEngine() {
    close();
}

void PgEngine::open(const QString &uri) {
    if (conn_)
        return;
    // A server that does not answer is given up after a while rather than never, unless the
    // URI says otherwise (its values come after this one's and win).
    const QByteArray dbname = uri.toUtf8();
    const char *const keywords[] = {"connect_timeout", "dbname", nullptr};
    const char *const values[] = {"10", dbname.constData(), nullptr};
    PGconn *conn = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQfinish(conn);
        throw DatabaseError(message, SQLITE_CANTOPEN);
    }
    conn_ = conn;
    try {
        requireProtectedLink();
    } catch (...) {
        PQfinish(conn_);
        conn_ = nullptr;
        throw;
    }
    ++session_;
    configureSession();
    // The server's clock against this computer's, taken at the middle of the round trip:
    // stations whose clocks disagree still make their ticket numbers from one time.
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    Result time(PQexec(conn_, "SELECT (extract(epoch FROM clock_timestamp()) * 1000)::int8"));
    const qint64 received = QDateTime::currentMSecsSinceEpoch();
    clockOffsetMs_ = PQresultStatus(time.get()) == PGRES_TUPLES_OK && PQntuples(time.get()) == 1
                         ? std::atoll(PQgetvalue(time.get(), 0, 0)) - (sent + received) / 2
                         : 0;
}

void PgEngine::requireProtectedLink() {
    // The socket actually connected tells a local one from the network, whatever named it.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(PQsocket(conn_), reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
        address.ss_family == AF_UNIX)
        return;
    QByteArray sslMode;
    if (PQconninfoOption *options = PQconninfo(conn_)) {
        for (PQconninfoOption *option = options; option->keyword; ++option)
            if (qstrcmp(option->keyword, "sslmode") == 0 && option->val)
                sslMode = option->val;
        PQconninfoFree(options);
    }
    if (PQsslInUse(conn_) == 1 && sslMode == "verify-full")
        return;
    throw DatabaseError(
        QStringLiteral("经网络连接服务器时必须使用 TLS 并校验服务器证书和名称"
                       "（sslmode=verify-full），这次连接没有做到，程序已断开它。请检查服务器地址，"
                       "以及环境变量 PGHOST、PGSSLMODE 和 service 文件里的设置。"),
        SQLITE_CANTOPEN);
}

void PgEngine::configureSession() {
    prepared_.clear();  // a new session has none
    // Texts travel as UTF-8, and date-times in the one form the statements read.
    PQsetClientEncoding(conn_, "UTF8");
    Result settings(PQexec(conn_, "SET datestyle TO ISO, YMD"));
    for (const QString &sql : std::as_const(sessionSettings_))
        PQclear(PQexec(conn_, sql.toUtf8().constData()));
    for (const QString &channel : std::as_const(channels_))
        PQclear(PQexec(
            conn_, (QStringLiteral("LISTEN ") + quotedIdentifier(channel)).toUtf8().constData()));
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
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
        return;  // still away: the statement fails and says so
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
        return Link::Down;
    }
    polling_ = PQresetPoll(conn_);
    switch (polling_) {
        case PGRES_POLLING_OK:
            resetting_ = false;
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
    Result result(PQexec(conn_, sql.toUtf8().constData()));
    return finish(result.get());
}

bool PgEngine::takeLock() {
    const char *values[] = {lockKey_.constData()};
    Result result(PQexecParams(conn_, "SELECT pg_try_advisory_lock(hashtextextended($1, 0))", 1,
                               nullptr, values, nullptr, nullptr, 0));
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
    return std::make_unique<PgStatement>(connection, *this, sql);
}

int PgEngine::fail(int code, const QString &message) {
    errorCode_ = code;
    errorMessage_ = message;
    return code;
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
    if (PQstatus(conn_) == CONNECTION_BAD || sessionEnded)
        message = writing_ || begun_ ? messages::connectionLostInSave(message)
                                     : messages::connectionLost(message);
    return fail(codeOfState(result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr),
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
            return fail(SQLITE_READONLY, lockTakenText_);
    }
    if (!write || !wanted_ || begun_)
        return 0;
    Result result(PQexec(conn_, "BEGIN"));
    int code = finish(result.get());
    // A BEGIN that found the session gone did nothing: begun again on a new one.
    if (code != 0 && reconnectAfterLoss()) {
        if (lockTaken_)
            return fail(SQLITE_READONLY, lockTakenText_);
        result.reset(PQexec(conn_, "BEGIN"));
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
    Result result(PQexec(
        conn_, (QStringLiteral("LISTEN ") + quotedIdentifier(channel)).toUtf8().constData()));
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

namespace {

// Replies are read at least this often, so that neither side's buffers grow without bound.
constexpr std::size_t pipelineDepth = 1024;
// Statements kept prepared on one connection.
constexpr qsizetype preparedLimit = 64;

std::optional<Value> firstValue(const PGresult *result) {
    if (PQntuples(result) == 0 || PQnfields(result) == 0 || PQgetisnull(result, 0, 0))
        return std::nullopt;
    const char *text = PQgetvalue(result, 0, 0);
    if (isIntegerType(PQftype(result, 0)))
        return Value::integer(std::strtoll(text, nullptr, 10));
    return Value::fromUtf8(text, PQgetlength(result, 0, 0));
}

}  // namespace

int PgEngine::prepare(const QByteArray &text, int parameters, const QByteArray **name) {
    *name = nullptr;
    if (const auto found = prepared_.constFind(text); found != prepared_.cend()) {
        *name = &*found;
        return 0;
    }
    // The few shapes an apply writes are parsed and planned once a session, not once a row;
    // anything beyond them is sent whole.
    if (prepared_.size() >= preparedLimit)
        return 0;
    // Prepared outside the pipeline, so that its failure is known at once.
    if (const int code = leavePipeline(); code != 0)
        return code;
    const QByteArray made = "bangdan_w" + QByteArray::number(prepared_.size() + 1);
    Result result(PQprepare(conn_, made.constData(), text.constData(), parameters, nullptr));
    if (const int code = finish(result.get()); code != 0)
        return code;
    *name = &*prepared_.insert(text, made);
    return 0;
}

PgEngine::Queued PgEngine::queue(const QByteArray &text,
                                 const std::vector<std::optional<std::string>> &values,
                                 const ReplyHandler &done) {
    if (!batching_ || !conn_)
        return Queued::NotBatched;
    if (!inPipeline_) {
        // The transaction begins before the pipeline, which then runs inside it: a failure
        // anywhere undoes the apply as a whole. Without a transaction each write stands alone.
        if (beginIfWanted(true) != 0 || !begun_)
            return Queued::NotBatched;
    }
    const QByteArray *name = nullptr;
    if (prepare(text, int(values.size()), &name) != 0)
        return Queued::Failed;
    if (!inPipeline_) {
        if (PQenterPipelineMode(conn_) != 1) {
            finish(nullptr);
            return Queued::Failed;
        }
        inPipeline_ = true;
    }
    const ParameterArrays params(values);
    const int sent =
        name ? PQsendQueryPrepared(conn_, name->constData(), int(params.values.size()),
                                   params.values.data(), params.lengths.data(), nullptr, 0)
             : PQsendQueryParams(conn_, text.constData(), int(params.values.size()), nullptr,
                                 params.values.data(), params.lengths.data(), nullptr, 0);
    if (sent != 1) {
        finish(nullptr);
        return Queued::Failed;
    }
    replies_.push_back(done);
    if (replies_.size() >= pipelineDepth && flushBatch() != 0)
        return Queued::Failed;
    return Queued::Sent;
}

int PgEngine::readPipeline(bool handle, std::exception_ptr *thrown) {
    int code = 0;
    // The first failure is the one told; the ones it caused are not.
    const auto failed = [&](PGresult *result) {
        if (code == 0)
            code = finish(result);
    };
    if (PQpipelineSync(conn_) != 1)
        failed(nullptr);
    // Each sent write answers with its results and then nothing; the sync answers last.
    for (std::size_t i = 0; i < replies_.size() && code == 0; ++i) {
        bool answered = false;
        while (PGresult *raw = PQgetResult(conn_)) {
            Result result(raw);
            answered = true;
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_PIPELINE_ABORTED || code != 0)
                continue;
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                failed(raw);
                continue;
            }
            finish(raw);
            if (handle && replies_[i] && !*thrown) {
                try {
                    replies_[i](WriteReply{changes_, firstValue(raw)});
                } catch (...) {
                    *thrown = std::current_exception();
                }
            }
        }
        if (!answered && PQstatus(conn_) != CONNECTION_OK)
            failed(nullptr);
    }
    replies_.clear();
    // What is left up to the sync (all of it after a failure) is read and let go.
    if (PQstatus(conn_) == CONNECTION_OK) {
        for (int empty = 0; empty < 2;) {
            PGresult *raw = PQgetResult(conn_);
            if (!raw) {
                ++empty;
                continue;
            }
            empty = 0;
            const bool sync = PQresultStatus(raw) == PGRES_PIPELINE_SYNC;
            if (!sync && PQresultStatus(raw) == PGRES_FATAL_ERROR)
                failed(raw);
            PQclear(raw);
            if (sync)
                break;
        }
    }
    inPipeline_ = false;
    if (PQexitPipelineMode(conn_) != 1 && PQstatus(conn_) == CONNECTION_OK)
        failed(nullptr);
    return code;
}

int PgEngine::flushBatch() {
    if (!inPipeline_)
        return 0;
    std::exception_ptr thrown;
    const int code = readPipeline(true, &thrown);
    if (code == 0 && thrown)
        std::rethrow_exception(thrown);
    return code;
}

void PgEngine::dropPipeline() noexcept {
    if (!inPipeline_)
        return;
    std::exception_ptr ignored;
    readPipeline(false, &ignored);
}

void PgEngine::endBatch() noexcept {
    batching_ = false;
    dropPipeline();
}

int PgEngine::run(const QString &sql) {
    if (const int code = leavePipeline(); code != 0)
        return code;
    if (const int code = beginIfWanted(pgStatementWrites(sql)); code != 0)
        return code;
    QStringList names;
    Result result(PQexec(conn_, pgStatementText(sql, &names).toUtf8().constData()));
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
    Result result(PQexec(conn_, "COMMIT"));
    if (const int code = finish(result.get()); code != 0)
        return code;
    // A transaction that a failed statement aborted answers COMMIT with ROLLBACK and no
    // error: nothing of it is stored, and that is a failed commit.
    if (qstrcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0)
        return fail(SQLITE_ABORT, messages::commitRolledBack());
    return 0;
}

int PgEngine::rollback() {
    dropPipeline();
    const bool begun = begun_;
    wanted_ = begun_ = false;
    if (!begun)
        return 0;
    Result result(PQexec(conn_, "ROLLBACK"));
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

void PgEngine::loadRelations(const char *where, const char *value) const {
    // One round trip for the tables' names, their columns and their key roles: a list's first
    // opening asks about every column it shows.
    const QByteArray sql =
        QByteArrayLiteral(
            "SELECT c.oid, c.relname, a.attnum, a.attname, "
            "coalesce(a.attnum = ANY (i.indkey::int2[]), false), "
            "a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', "
            "false) "
            "FROM pg_class c "
            "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
            "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
            "LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum WHERE ") +
        where;
    const char *values[] = {value};
    Result result(PQexecParams(conn_, sql.constData(), value ? 1 : 0, nullptr,
                               value ? values : nullptr, nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        const auto oid = unsigned(std::strtoul(PQgetvalue(result.get(), row, 0), nullptr, 10));
        const QString relation = QString::fromUtf8(PQgetvalue(result.get(), row, 1));
        const int attribute = std::atoi(PQgetvalue(result.get(), row, 2));
        const QString name = QString::fromUtf8(PQgetvalue(result.get(), row, 3));
        const bool key = PQgetvalue(result.get(), row, 4)[0] == 't';
        relations_.insert(oid, relation);
        attributes_.insert(attributeKey(oid, attribute), name);
        keys_.insert(relation + QChar(0) + name,
                     {key, key && PQgetvalue(result.get(), row, 5)[0] == 't'});
    }
}

void PgEngine::loadSchemaTables() const {
    // Read once as a session starts, as SQLite reads its schema: a list then opens in one
    // round trip, not two.
    loadRelations("c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p')",
                  nullptr);
    Result ctype(PQexec(conn_,
                        "SELECT datctype IN ('C', 'POSIX') FROM pg_database "
                        "WHERE datname = current_database()"));
    if (PQresultStatus(ctype.get()) == PGRES_TUPLES_OK && PQntuples(ctype.get()) == 1)
        asciiWordsOnly_ = PQgetvalue(ctype.get(), 0, 0)[0] == 't';
}

void PgEngine::loadRelation(unsigned int oid) const {
    const std::string number = std::to_string(oid);
    loadRelations("c.oid = $1::oid", number.c_str());
    if (!relations_.contains(oid))
        relations_.insert(oid, QString());
}

QString PgEngine::relationName(unsigned int oid) const {
    if (!relations_.contains(oid))
        loadRelation(oid);
    return relations_.value(oid);
}

QString PgEngine::attributeName(unsigned int oid, int number) const {
    if (!relations_.contains(oid))
        loadRelation(oid);
    return attributes_.value(attributeKey(oid, number));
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
    Result start(PQexec(conn_, sql.constData()));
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
    while (PGresult *next = PQgetResult(conn_)) {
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

void PgEngine::columnKey(const QString &table, const QString &column, const QString &,
                         bool *primaryKey, bool *autoKey) const {
    const QString key = table + QChar(0) + column;
    auto it = keys_.constFind(key);
    if (it == keys_.cend()) {
        // The table's columns are read together, as a result's first column reads them.
        const QByteArray relation = quotedIdentifier(table).toUtf8();
        const char *values[] = {relation.constData()};
        Result result(PQexecParams(conn_, "SELECT to_regclass($1)::oid", 1, nullptr, values,
                                   nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
            !PQgetisnull(result.get(), 0, 0))
            loadRelation(unsigned(std::strtoul(PQgetvalue(result.get(), 0, 0), nullptr, 10)));
        it = keys_.constFind(key);
        if (it == keys_.cend())
            it = keys_.insert(key, {false, false});
    }
    *primaryKey = it->first;
    *autoKey = it->second;
}

QString PgEngine::returningClause(const QString &column) const {
    return QStringLiteral(" RETURNING ") + quotedIdentifier(column);
}

bool PgEngine::isBusy(int code) const {
    return (code & 0xff) == SQLITE_BUSY;
}

bool pgStatementWrites(const QString &sql) {
    static const QStringList reads = {
        QStringLiteral("select"),  QStringLiteral("values"),   QStringLiteral("show"),
        QStringLiteral("explain"), QStringLiteral("table"),    QStringLiteral("with"),
        QStringLiteral("begin"),   QStringLiteral("start"),    QStringLiteral("commit"),
        QStringLiteral("end"),     QStringLiteral("rollback"), QStringLiteral("release"),
        QStringLiteral("set"),     QStringLiteral("listen"),   QStringLiteral("unlisten"),
    };
    return !reads.contains(firstWord(sql));
}

QString pgStatementText(const QString &sql, QStringList *names, QList<PgPatternSite> *sites) {
    QString out;
    out.reserve(sql.size() + 16);
    QStringList params;
    const qsizetype n = sql.size();
    bool likeOperand = false;  // inside the right operand of a LIKE
    // The last name written, and a LIKE on a column whose pattern may be one parameter.
    qsizetype nameAt = -1, nameEnd = -1;
    std::optional<PgPatternSite> site;
    auto useIndex = [&params](int index, const QString &name) {
        while (params.size() < index)
            params.append(QString());
        if (!name.isEmpty())
            params[index - 1] = name;
        return QStringLiteral("$%1").arg(index);
    };
    // After a literal or a parameter of a LIKE's pattern: the pattern ends unless "||" goes on.
    auto operandEnds = [&](qsizetype at) {
        if (!likeOperand)
            return;
        while (at < n && sql[at].isSpace())
            ++at;
        if (at + 1 < n && sql[at] == u'|' && sql[at + 1] == u'|')
            return;
        likeOperand = false;
        const bool ends =
            at >= n || sql[at] == u')' || sql[at] == u',' || sql[at] == u';' || isNameChar(sql[at]);
        qsizetype w = at;
        while (w < n && isNameChar(sql[w]))
            ++w;
        if (ends &&
            sql.mid(at, w - at).compare(QLatin1String("escape"), Qt::CaseInsensitive) != 0) {
            out += QStringLiteral(" ESCAPE ''");
            if (site && site->parameter > 0 && sites)
                sites->append(*site);
        }
        site.reset();
    };
    // A parameter written: the whole pattern when it comes first in the operand.
    auto patternParameter = [&](int index) {
        if (site && site->parameter == 0 && likeOperand &&
            out.mid(site->operatorAt + site->operatorLength).trimmed().isEmpty())
            site->parameter = index;
        else
            site.reset();
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += sql.mid(i, j + 1 - i);
            i = j + 1;
            if (c == u'\'')
                operandEnds(i);
            continue;
        }
        if (c == u'-' && next == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            out += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'/' && next == u'*') {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u':' && next == u':') {
            out += QLatin1String("::");
            i += 2;
            continue;
        }
        if ((c == u':' || c == u'@' || c == u'$') && !next.isNull() && isNameChar(next)) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            const qsizetype known = params.indexOf(name);
            const int index = known >= 0 ? int(known) + 1 : int(params.size()) + 1;
            patternParameter(index);
            out += useIndex(index, name);
            i = j;
            operandEnds(i);
            continue;
        }
        if (c == u'?') {
            qsizetype j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            const int index =
                j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : int(params.size()) + 1;
            patternParameter(index);
            out += useIndex(index, QString());
            i = j;
            operandEnds(i);
            continue;
        }
        if (isNameChar(c) && !c.isDigit()) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            const QString word = sql.mid(i, j - i);
            if (word.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0) {
                site.reset();
                // A bare column right before it: nothing in between, no table or cast before
                // it, and not a keyword.
                const QString before = out.mid(nameAt, nameEnd - nameAt);
                if (nameEnd >= 0 && out.mid(nameEnd).trimmed().isEmpty() &&
                    (nameAt == 0 || out[nameAt - 1].isSpace() || out[nameAt - 1] == u'(') &&
                    before.compare(QLatin1String("not"), Qt::CaseInsensitive) != 0 &&
                    before.compare(QLatin1String("end"), Qt::CaseInsensitive) != 0)
                    site = PgPatternSite{nameAt, nameEnd - nameAt, out.size(), 5, 0};
                out += QLatin1String("ILIKE");
                likeOperand = true;
            } else {
                nameAt = out.size();
                out += word;
                nameEnd = out.size();
                likeOperand = false;  // a column or an expression: its escape stays as it is
            }
            i = j;
            continue;
        }
        if (c == u'|' && next == u'|') {
            site.reset();
            out += QLatin1String("||");
            i += 2;
            continue;
        }
        // Any other pattern (in parentheses, a number, a call) keeps the server's own escape.
        if (!c.isSpace()) {
            likeOperand = false;
            site.reset();
            nameEnd = -1;
        }
        out += c;
        ++i;
    }
    if (names)
        *names = params;
    return out;
}

namespace {

// A word character as pg_trgm takes it (letters and digits; ASCII only in the C locale).
bool isTrigramWordChar(char32_t c, bool asciiWordsOnly) {
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return !asciiWordsOnly && QChar::isLetterOrNumber(c);
}

}  // namespace

PgPatternForm pgPatternForm(QStringView pattern, bool asciiWordsOnly) {
    PgPatternForm form;
    const QList<uint> chars = pattern.toUcs4();
    form.caseless = std::all_of(chars.cbegin(), chars.cend(), [](uint c) {
        return QChar::toLower(char32_t(c)) == c && QChar::toUpper(char32_t(c)) == c &&
               QChar::toTitleCase(char32_t(c)) == c;
    });
    // pg_trgm reads "\" as an escape whatever the operator's ESCAPE says, so its trigrams of
    // such a pattern may not be the ones the match needs: the table is read instead.
    if (pattern.contains(u'\\'))
        return form;
    // Each run of word characters gives its trigrams, padded with blanks (two before, one
    // after) where a literal character or the pattern's edge, not a wildcard, bounds it.
    const auto isWildcard = [](uint c) { return c == u'%' || c == u'_'; };
    qsizetype i = 0;
    const qsizetype n = chars.size();
    while (i < n) {
        if (!isTrigramWordChar(char32_t(chars[i]), asciiWordsOnly)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && isTrigramWordChar(char32_t(chars[i]), asciiWordsOnly))
            ++i;
        const qsizetype padded = (i - start) +
                                 (start == 0 || !isWildcard(chars[start - 1]) ? 2 : 0) +
                                 (i == n || !isWildcard(chars[i]) ? 1 : 0);
        if (padded >= 3) {
            form.indexable = true;
            break;
        }
    }
    return form;
}

QString pgPatternText(const QString &text, const QList<PgPatternSite> &sites,
                      const std::vector<std::optional<std::string>> &values, bool asciiWordsOnly) {
    QString out = text;
    // From the last site back, so that the earlier positions still hold.
    for (auto it = sites.crbegin(); it != sites.crend(); ++it) {
        const std::size_t index = std::size_t(it->parameter - 1);
        if (index >= values.size() || !values[index])
            continue;  // NULL matches nothing either way
        const PgPatternForm form =
            pgPatternForm(QString::fromStdString(*values[index]), asciiWordsOnly);
        if (form.caseless)
            out.replace(it->operatorAt, it->operatorLength, QStringLiteral("LIKE"));
        if (form.indexable)
            continue;
        // The same values, through an expression the trigram index does not cover. LIKE
        // matches alike in every deterministic collation, so a collation of its own does it
        // at no cost; ILIKE folds case by the column's collation, which must stay.
        if (form.caseless) {
            out.insert(it->columnAt + it->columnLength, QStringLiteral(" COLLATE \"POSIX\""));
        } else {
            out.insert(it->columnAt + it->columnLength, QStringLiteral(" || '')"));
            out.insert(it->columnAt, u'(');
        }
    }
    return out;
}
