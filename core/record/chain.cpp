#include "core/record/chain.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <optional>

#include "common/softwareid.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/schema.h"
#include "core/tables.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace chain {

namespace {

const QString ticketTable = QStringLiteral("bangdan");

// The one lock every station's append takes on the server, held to the end of its transaction:
// the head it reads after it is the newest committed one, so no two stations write the same
// 序号 and the chain stays one line. Any fixed number serves, as only this program takes it.
constexpr qint64 appendLockKey = 0x6a696c75;  // "jilu"

const std::vector<tables::Column> &ticketColumns() {
    return tables::named(ticketTable).columns;
}

QString ticketColumnList() {
    QStringList names;
    for (const tables::Column &column : ticketColumns())
        names << column.name;
    return names.join(u',');
}

TicketState stateOf(const Statement &read, int offset = 0) {
    TicketState state;
    const std::vector<tables::Column> &columns = ticketColumns();
    state.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        state.emplace_back(columns[i].name,
                           read.value(offset + int(i), tables::fieldKind(columns[i])));
    return state;
}

Value textOrNull(const QString &text) {
    return text.isEmpty() ? Value() : Value(text);
}

const QString insertSql = QStringLiteral(
    "INSERT INTO jilu (序号, 时间, 站名, 操作员, 版本, 种类, 票号, 内容, 来源, 状态哈希, 前哈希, "
    "哈希) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
const QString headSql = QStringLiteral("SELECT 序号, 哈希 FROM jilu ORDER BY 序号 DESC LIMIT 1");

void bindRow(Statement &insert, const recordformat::Row &row) {
    insert.bind(1, Value::integer(row.sequence));
    insert.bind(2, Value::dateTime(row.time));
    insert.bind(3, textOrNull(row.station));
    insert.bind(4, textOrNull(row.operatorName));
    insert.bind(5, textOrNull(row.version));
    insert.bind(6, Value(row.kind));
    insert.bind(7, textOrNull(row.ticket));
    insert.bind(8, textOrNull(row.content));
    insert.bind(9, textOrNull(row.origin));
    insert.bind(10, textOrNull(row.stateHash));
    insert.bind(11, Value(row.previousHash));
    insert.bind(12, Value(row.hash));
}

// The row after `previous` (empty: the first one), its hash made.
recordformat::Row rowAfter(const ChainHead &previous, const Author &author, const Entry &entry) {
    recordformat::Row row;
    row.sequence = previous.sequence + 1;
    row.time = author.time;
    row.station = author.station;
    row.operatorName = author.operatorName;
    row.version = softwareid::version();
    row.kind = entry.kind;
    row.ticket = entry.ticket;
    row.content = entry.content;
    row.origin = entry.origin;
    row.stateHash = entry.stateHash;
    row.previousHash = previous.isEmpty() ? recordformat::genesisHash : previous.hash;
    row.hash = recordformat::rowHash(row);
    return row;
}

ChainHead headFrom(Statement &head) {
    ChainHead found;
    if (head.step()) {
        found.sequence = head.value(0, FieldKind::Integer).asInteger();
        found.hash = head.value(1, FieldKind::Text).asText();
    }
    head.reset();
    return found;
}

// The start rows of every stored ticket but `except`, in 票号 order. Read in slices by key, so
// that a million tickets are never held at once and the inserts of a slice may go together.
qint64 startExcept(Connection &connection, const Author &author, const QString &except) {
    {
        Statement any(connection, QStringLiteral("SELECT 1 FROM jilu LIMIT 1"));
        if (any.step())
            return 0;
    }
    constexpr int slice = 5000;
    Statement read(connection, QStringLiteral("SELECT %1 FROM bangdan WHERE 票号 > ?1 ORDER BY "
                                              "票号 LIMIT %2")
                                   .arg(ticketColumnList())
                                   .arg(slice));
    Statement insert(connection, insertSql);
    ChainHead head;
    QString after;  // the slice begins after it; "" is before every ticket number
    after = QStringLiteral("");
    qint64 written = 0;
    for (;;) {
        std::vector<TicketState> tickets;
        read.bind(1, Value(after));
        while (read.step())
            tickets.push_back(stateOf(read));
        read.reset();
        if (tickets.empty())
            break;
        after = tickets.back().front().second.asText();
        WriteBatch batch(connection);
        for (const TicketState &ticket : tickets) {
            const QString number = ticket.front().second.asText();
            if (number == except)
                continue;
            const recordformat::Row row =
                rowAfter(head, author,
                         {recordformat::kind::Start, number, createdContent(ticket), QString(),
                          stateHashOf(ticket)});
            bindRow(insert, row);
            insert.execute();
            insert.reset();
            head = {row.sequence, row.hash};
            ++written;
        }
        batch.flush();
    }
    return written;
}

// Takes the append lock (on a server: `lock`), reads the head and inserts the row after it.
recordformat::Row appendAfterHead(Connection &connection, Statement *lock, Statement &head,
                                  Statement &insert, const Author &author, const Entry &entry) {
    if (lock) {
        lock->bind(1, Value::integer(appendLockKey));
        lock->step();
        lock->reset();
    }
    ChainHead newest = headFrom(head);
    if (newest.isEmpty() && entry.kind != recordformat::kind::Start) {
        // A register whose start did not happen at start-up (its file could not be written
        // then): the tickets stored before this change are committed to first. A ticket this
        // very change created is its own row.
        if (startExcept(connection, author,
                        entry.kind == recordformat::kind::Created ? entry.ticket : QString()) > 0)
            newest = headFrom(head);
    }
    const recordformat::Row row = rowAfter(newest, author, entry);
    bindRow(insert, row);
    insert.execute();
    insert.reset();
    return row;
}

}  // namespace

Author authorOf(const Database &database, const Clock &clock, const QString &operatorName) {
    return {database.station(), operatorName, clock.now()};
}

QString stateHashOf(const TicketState &state) {
    return recordformat::stateHash(recordformat::stateText(state));
}

QString createdContent(const TicketState &state) {
    std::vector<recordformat::Change> changes;
    for (const auto &[name, value] : state)
        if (!value.isNull())
            changes.push_back({name, Value(), value});
    return recordformat::changeText(changes);
}

Appender::Appender(Transaction &transaction) : transaction_(transaction) {}

Appender::~Appender() {
    transaction_.removeListener(this);
}

bool Appender::keepsRecord() {
    // Prepared: the table was there when this transaction's first row was appended.
    if (insert_)
        return true;
    Connection &connection = transaction_.connection();
    onServer_ = isServerDatabase(connection.databaseName());
    if (hasTable(connection, recordformat::table))
        return true;
    if (onServer_)
        return false;
    connection.execute(tables::sqliteSql(tables::named(recordformat::table)));
    return true;
}

void Appender::prepare() {
    if (insert_)
        return;
    Connection &connection = transaction_.connection();
    if (onServer_)
        lock_ = std::make_unique<Statement>(connection,
                                            QStringLiteral("SELECT pg_advisory_xact_lock(?1)"));
    head_ = std::make_unique<Statement>(connection, headSql);
    ticket_ = std::make_unique<Statement>(
        connection,
        QStringLiteral("SELECT %1 FROM bangdan WHERE 票号 = ?1").arg(ticketColumnList()));
    insert_ = std::make_unique<Statement>(connection, insertSql);
    // Dropped when the transaction ends, before the connection may close.
    transaction_.addListener(this);
}

void Appender::drop() {
    lock_.reset();
    head_.reset();
    ticket_.reset();
    insert_.reset();
}

TicketState Appender::storedTicket(const QString &number) {
    prepare();
    ticket_->bind(1, Value(number));
    TicketState state;
    if (ticket_->step())
        state = stateOf(*ticket_);
    ticket_->reset();
    return state;
}

recordformat::Row Appender::append(const Author &author, const Entry &entry) {
    prepare();
    const recordformat::Row row =
        appendAfterHead(transaction_.connection(), lock_.get(), *head_, *insert_, author, entry);
    written_ = {row.sequence, row.hash};
    transaction_.addListener(this);
    return row;
}

void Appender::committed() {
    const ChainHead written = std::exchange(written_, {});
    drop();
    if (!onServer_ || written.isEmpty())
        return;
    // A head that cannot be written is no reason to fail the save: the next one writes it.
    QSaveFile file(headFilePath());
    if (file.open(QIODevice::WriteOnly)) {
        file.write(written.text().toLatin1() + '\n');
        file.commit();
    }
}

void Appender::rolledBack() {
    written_ = {};
    drop();
}

recordformat::Row appendOne(Connection &connection, const Author &author, const Entry &entry) {
    const bool onServer = isServerDatabase(connection.databaseName());
    if (!hasTable(connection, recordformat::table)) {
        if (onServer)
            return {};
        connection.execute(tables::sqliteSql(tables::named(recordformat::table)));
    }
    std::optional<Statement> lock;
    if (onServer)
        lock.emplace(connection, QStringLiteral("SELECT pg_advisory_xact_lock(?1)"));
    Statement head(connection, headSql);
    Statement insert(connection, insertSql);
    return appendAfterHead(connection, lock ? &*lock : nullptr, head, insert, author, entry);
}

qint64 start(Connection &connection, const Author &author) {
    return startExcept(connection, author, QString());
}

void startFileIfMissing(Transaction &transaction, const Author &author) {
    try {
        Savepoint savepoint(transaction);
        Connection &connection = transaction.connection();
        const bool made = !hasTable(connection, recordformat::table);
        if (made)
            connection.execute(tables::sqliteSql(tables::named(recordformat::table)));
        if (start(connection, author) == 0 && !made) {
            savepoint.rollback();
            transaction.endRead();
            return;
        }
        savepoint.release();
        transaction.commitRetaining();
    } catch (const DatabaseError &) {
        // Read-only or locked: the first change starts the record.
    }
}

QString headFilePath() {
    return QDir::current().filePath(QStringLiteral("record-head.txt"));
}

ChainHead readHeadFile() {
    QFile file(headFilePath());
    ChainHead head;
    if (!file.open(QIODevice::ReadOnly) || file.size() > 1024)
        return head;
    if (!recordformat::readHeadText(QString::fromLatin1(file.readAll()), &head.sequence,
                                    &head.hash))
        return {};
    return head;
}

}  // namespace chain
