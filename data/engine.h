#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "data/errors.h"
#include "data/field.h"
#include "data/value.h"

// What one database engine does its own way, said once, behind Connection and Statement:
// how a statement is prepared and its parameters named, how values are bound and read in the
// engine's stored forms, how a transaction begins and ends, and how the key of a new row is
// read back. Nothing above the data layer knows which engine it runs on.

// What a write answered: the rows it changed, and the first value of the first row it handed
// back (the key an insert was given, on an engine that hands it back).
struct WriteReply {
    qint64 changes = 0;
    std::optional<Value> returned;
};
using ReplyHandler = std::function<void(const WriteReply &)>;

// One prepared statement of an engine. A failing call throws through the connection, so that
// the transaction learns what the failure did to it.
class EngineStatement {
public:
    virtual ~EngineStatement() = default;

    virtual int parameterCount() const = 0;
    // The parameter's name without its ":", "@" or "$"; empty for "?".
    virtual QString parameterName(int index) const = 0;  // 1-based
    // `inPlace`: the value stays as it is until the statement is reset.
    virtual void bind(int index, const Value &value, bool inPlace) = 0;
    virtual void clearBindings() = 0;

    virtual bool step() = 0;
    virtual void reset() = 0;
    // True for a statement that only reads: once it is done, the read it took may end.
    virtual bool isReadOnly() const { return false; }
    // Sends a write as part of the engine's open batch without waiting for its reply, which
    // reaches `done` (when set) at the batch's flush, in the order sent. False when the engine
    // does not batch it: the caller runs it at once instead.
    virtual bool send(const ReplyHandler &done) {
        Q_UNUSED(done);
        return false;
    }

    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual QString declaredType(int column) const = 0;
    virtual QString tableName(int column) const = 0;
    virtual QString originName(int column) const = 0;
    virtual Value value(int column, FieldKind kind) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual std::optional<std::string_view> textOrNull(int column) const = 0;
    virtual FieldKind storageKind(int column) const = 0;
};

class Connection;

class Engine {
public:
    virtual ~Engine() = default;

    // Opens the database the connection names; throws DatabaseError.
    virtual void open(const QString &name) = 0;
    // Ends an open transaction without a commit and closes.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual std::unique_ptr<EngineStatement> prepare(Connection &connection,
                                                     const QString &sql) = 0;
    // Runs statements without the failure handling: 0 when they succeeded, else the engine's
    // code of the failure.
    virtual int run(const QString &sql) = 0;

    virtual qint64 lastInsertRowId() const = 0;
    virtual qint64 totalChanges() const = 0;
    virtual qint64 changes() const = 0;
    virtual QString errorMessage() const = 0;
    virtual int errorCode() const = 0;

    // The transaction verbs; 0 when they succeeded, else the engine's code, with errorMessage()
    // set.
    virtual int begin() = 0;
    virtual int commit() = 0;
    virtual int rollback() = 0;
    // False once the engine ended an open transaction by itself.
    virtual bool transactionOpen() const = 0;
    // True while a failed statement keeps the transaction from running any other statement
    // until it is rolled back (to a savepoint or as a whole).
    virtual bool transactionAborted() const = 0;
    // True while the transaction holds a read (and its locks) that can be ended by a commit.
    virtual bool holdsRead() const = 0;

    // A batch of writes: between beginBatch() and endBatch(), writes sent with send() may be
    // answered together, so that a save of many rows waits for the server once rather than once
    // a row. flushBatch() waits for every reply, hands each to its handler in order until one
    // fails, and returns 0 or the first failure's code (errorMessage() set); a handler's
    // exception is thrown once every reply is in. Any other statement flushes first.
    // endBatch() drops the replies not yet flushed, unread. An engine whose every call answers
    // at once has nothing to collect.
    virtual void beginBatch() {}
    virtual int flushBatch() { return 0; }
    virtual void endBatch() noexcept {}

    // The table column's key role: part of the primary key, and a key the engine assigns
    // on insert (read back by the insert).
    virtual void columnKey(const QString &table, const QString &column, const QString &declared,
                           bool *primaryKey, bool *autoKey) const = 0;
    // The clause an insert ends with to hand back the key the engine assigned to `column`;
    // empty when lastInsertRowId() tells it instead.
    virtual QString returningClause(const QString &column) const = 0;

    // The engine's code of a failure (and its text, where the code alone does not tell) as
    // the program's kind of failure, which DatabaseError carries.
    virtual DatabaseError::Kind kindOf(int code, const QString &text) const = 0;

    // Notices between the connections of several stations (a server's LISTEN and NOTIFY). An
    // engine without them (one SQLite file, one station) listens to nothing.
    struct Notice {
        QString channel;
        QString payload;
    };
    // Starts listening on `channel`; false when the engine has no notices.
    virtual bool listen(const QString &channel) {
        Q_UNUSED(channel);
        return false;
    }
    // The socket that becomes readable when a notice may have arrived; -1 when none.
    virtual int noticeSocket() const { return -1; }
    // The notices that arrived from other connections since the last call, oldest first;
    // never blocks. The connection's own notices are left out.
    virtual std::vector<Notice> takeNotices() { return {}; }

    // What a session of a server holds beyond its statements: kept by the engine and made
    // again whenever the connection is made again, so that a station goes on as it was after
    // the server restarted. An engine without sessions (one file) has nothing to keep.
    //
    // A statement that sets the session up (a setting): run now and after every reconnect.
    // 0 or the failure's code.
    virtual int addSessionSetting(const QString &sql) {
        Q_UNUSED(sql);
        return 0;
    }
    // Takes a lock that the session holds while it lasts, and again after every reconnect;
    // false when another session holds it. When a reconnect finds it taken, every write fails
    // with `takenText` until the lock is held again.
    virtual bool lockSession(const QString &key, const QString &takenText) {
        Q_UNUSED(key);
        Q_UNUSED(takenText);
        return true;
    }
    // The text writes fail with while the session's lock is another's; empty when it is held.
    virtual QString sessionProblem() const { return {}; }
    // True once the server or the network dropped the connection (seen by any call, or by
    // takeNotices() reading the socket).
    virtual bool connectionLost() const { return false; }
    // Connects again, without waiting, when the connection was lost and no transaction
    // depended on it: Up once it is up, Connecting while an attempt is under way (to be asked
    // again shortly), Down when the attempt failed (to be tried again later). A window is never
    // frozen by a server that does not answer.
    enum class Link { Up, Connecting, Down };
    virtual Link reconnect() { return Link::Up; }
    // Changes with every session opened: a new number means a new session, which missed the
    // notices sent while there was none.
    virtual quint64 session() const { return 0; }
    // Why the last connection made again was refused (a link the program may not use); empty
    // when it was not.
    virtual QString linkProblem() const { return {}; }

    // True when an update or a delete is to find its row as it was read: every changed column
    // (for a delete, every column) must still hold its old value, so that what another station
    // saved meanwhile is never overwritten unseen.
    virtual bool checksOldValues() const = 0;
    // A statement that yields a row when the table named by its one parameter exists.
    virtual QString tableLookupSql() const = 0;
    // How far the database's clock runs ahead of this computer's, in milliseconds, as measured
    // when the connection opened; 0 for a database without a clock of its own.
    virtual qint64 clockOffsetMs() const { return 0; }
};

// An identifier as SQL text: quoted, with its own quotation marks doubled.
inline QString quotedIdentifier(const QString &identifier) {
    QString text = identifier;
    text.replace(u'"', QLatin1String("\"\""));
    return u'"' + text + u'"';
}

// The engine for a database name: a PostgreSQL URI ("postgresql://…") or a SQLite file path.
std::unique_ptr<Engine> makeEngine(const QString &databaseName);
bool isServerDatabase(const QString &databaseName);

// Text stored in a column of another kind: read as that kind when it is one, and otherwise
// kept as the text itself, so that writing the row back never destroys it.
Value valueOfStoredText(const Value &text, FieldKind kind);
