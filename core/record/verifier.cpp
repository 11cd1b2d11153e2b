#include "core/record/verifier.h"

#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common/error.h"
#include "core/schema.h"
#include "core/tables.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/statement.h"

namespace verifier {

namespace {

namespace kind = recordformat::kind;
using Kind = Finding::Kind;

// Rows read by one statement: the server hands a statement's rows over whole, so a record of
// a million rows is read a step at a time.
constexpr int stepRows = 20000;
// Stored tickets read in one step of the tickets' check, with all their rows of the record.
constexpr int ticketsAStep = 4096;

const QString rowFields = QStringLiteral(
    "序号, 时间, 站名, 操作员, 版本, 种类, 票号, 内容, 来源, 状态哈希, 前哈希, 哈希");

QString textAt(const Statement &statement, int column) {
    const std::optional<std::string_view> text = statement.textOrNull(column);
    return text ? QString::fromUtf8(text->data(), qsizetype(text->size())) : QString();
}

std::string keyAt(const Statement &statement, int column) {
    const std::optional<std::string_view> text = statement.textOrNull(column);
    return text ? std::string(*text) : std::string();
}

QString ticketOf(const std::string &key) {
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

// A stored time as the same wall-clock reading in a time without zone rules: its text is that of
// the local time, and making it asks nothing of the system's time zone, whose lookup is one
// lock for the whole process and would hold back every core of the check.
QDateTime wallClock(const Value &time) {
    if (time.type() != Value::Type::DateTime)
        return {};
    constexpr qint64 msPerDay = 86400000;
    qint64 days = time.asDateTimeMs() / msPerDay;
    qint64 rest = time.asDateTimeMs() % msPerDay;
    if (rest < 0) {
        rest += msPerDay;
        --days;
    }
    return QDateTime(QDate(1899, 12, 30).addDays(days), QTime::fromMSecsSinceStartOfDay(int(rest)),
                     Qt::UTC);
}

// Whether a stored value is the one the record holds in its canonical text. A time is compared
// as the reading it is, for the reason wallClock gives.
bool sameValue(const Value &stored, const QString &recorded) {
    if (stored.type() == Value::Type::DateTime) {
        qint64 ms = 0;
        return !recorded.isNull() && Value::parseDateTimeText(recorded, &ms) &&
               ms == stored.asDateTimeMs();
    }
    const QString canonical = recordformat::canonicalValue(stored);
    return canonical == recorded && canonical.isNull() == recorded.isNull();
}

// A row as read, but its time (column 1), which the caller takes as it is.
recordformat::Row rowAt(const Statement &s) {
    recordformat::Row row;
    row.sequence = s.value(0, FieldKind::Integer).asInteger();
    row.station = textAt(s, 2);
    row.operatorName = textAt(s, 3);
    row.version = textAt(s, 4);
    row.kind = textAt(s, 5);
    row.ticket = textAt(s, 6);
    row.content = textAt(s, 7);
    row.origin = textAt(s, 8);
    row.stateHash = textAt(s, 9);
    row.previousHash = textAt(s, 10);
    row.hash = textAt(s, 11);
    return row;
}

// What a row is about, after the row's number in a finding.
QString subject(const recordformat::Row &row) {
    return row.ticket.isEmpty() ? QString()
                                : QStringLiteral("：磅单 %1 的%2").arg(row.ticket, row.kind);
}

bool isTicketKind(const QString &rowKind) {
    return rowKind == kind::Start || rowKind == kind::Created || rowKind == kind::Changed ||
           rowKind == kind::Deleted || rowKind == kind::Printed || rowKind == kind::PdfExported;
}

// A statement's rows read a step of stepRows at a time: `first` for the first step, then
// `next` with what `bindNext` binds from the last row read (the caller keeps it).
class SteppedRows {
public:
    SteppedRows(Connection &connection, const QString &first, const QString &next,
                std::function<void(Statement &)> bindNext)
        : first_(connection, first), next_(connection, next), bindNext_(std::move(bindNext)) {}

    bool step() {
        if (done_)
            return false;
        if (current_ && current_->step()) {
            ++read_;
            return true;
        }
        if (current_ && read_ < stepRows) {
            done_ = true;
            current_->reset();
            return false;
        }
        if (current_) {
            current_->reset();
            next_.reset();
            bindNext_(next_);
            current_ = &next_;
        } else {
            if (first_.parameterCount() > 0)
                bindNext_(first_);
            current_ = &first_;
        }
        read_ = 0;
        if (!current_->step()) {
            done_ = true;
            return false;
        }
        ++read_;
        return true;
    }
    const Statement &current() const { return *current_; }

private:
    Statement first_;
    Statement next_;
    std::function<void(Statement &)> bindNext_;
    Statement *current_ = nullptr;
    int read_ = 0;
    bool done_ = false;
};

// The tickets' columns in the table's order, as the state names them.
struct TicketColumns {
    QStringList names;
    std::vector<FieldKind> kinds;
    QString list;  // the statement's column list
    TicketColumns() {
        for (const tables::Column &column : tables::named(QStringLiteral("bangdan")).columns) {
            names << column.name;
            kinds.push_back(tables::fieldKind(column));
        }
        QStringList quoted;
        for (const QString &name : names)
            quoted << quotedIdentifier(name);
        list = quoted.join(QStringLiteral(", "));
    }
    int indexOf(const QString &name) const { return int(names.indexOf(name)); }
};

const TicketColumns &ticketColumns() {
    static const TicketColumns columns;
    return columns;
}

using State = std::vector<QString>;  // canonical values, a null QString for null

std::vector<Value> storedValuesAt(const Statement &s, int first) {
    const TicketColumns &columns = ticketColumns();
    std::vector<Value> values;
    values.reserve(std::size_t(columns.names.size()));
    for (int i = 0; i < columns.names.size(); ++i)
        values.push_back(s.value(first + i, columns.kinds[std::size_t(i)]));
    return values;
}

State storedStateAt(const Statement &s, int first) {
    const TicketColumns &columns = ticketColumns();
    State state(std::size_t(columns.names.size()));
    for (int i = 0; i < columns.names.size(); ++i)
        state[std::size_t(i)] =
            recordformat::canonicalValue(s.value(first + i, columns.kinds[std::size_t(i)]));
    return state;
}

QString stateHashOf(const State &state) {
    const TicketColumns &columns = ticketColumns();
    std::vector<std::pair<QString, Value>> named;
    named.reserve(state.size());
    for (std::size_t i = 0; i < state.size(); ++i)
        named.emplace_back(columns.names[qsizetype(i)],
                           state[i].isNull() ? Value() : Value(state[i]));
    return recordformat::stateHash(recordformat::stateText(named));
}

QString shown(const QString &canonical) {
    return canonical.isNull() ? QStringLiteral("（空）") : canonical;
}

// A ticket's row as the replay needs it.
struct TicketRow {
    qint64 sequence = 0;
    QString kind;
    QString content;
    QString stateHash;
};

// Replays one ticket's rows, checks each row's state against the replay and the last state
// against what is stored (nullopt: no stored ticket).
class TicketReplay {
public:
    TicketReplay(const QString &ticket, std::vector<Finding> &findings)
        : ticket_(ticket), findings_(findings) {}

    void apply(const TicketRow &row) {
        const TicketColumns &columns = ticketColumns();
        if (row.kind == kind::Start || row.kind == kind::Created) {
            state_.assign(std::size_t(columns.names.size()), QString());
            exists_ = true;
        } else if (row.kind == kind::Deleted) {
            state_.clear();
            exists_ = false;
        }
        recorded_ = true;
        if (row.kind == kind::Start || row.kind == kind::Created || row.kind == kind::Changed) {
            try {
                for (const auto &[column, values] : recordformat::readChangeText(row.content)) {
                    const int at = columns.indexOf(column);
                    if (at < 0 || !exists_)
                        throw Error(QString());
                    state_[std::size_t(at)] = values.second;
                }
            } catch (const Error &) {
                add(Kind::UnreadableRow, row.sequence,
                    QStringLiteral("记录第 %1 行（磅单 %2）的内容无法读取")
                        .arg(row.sequence)
                        .arg(ticket_));
                return;
            }
        }
        const QString expected = exists_ ? stateHashOf(state_) : QString();
        if (expected != row.stateHash)
            add(Kind::StateMismatch, row.sequence,
                QStringLiteral("记录第 %1 行（磅单 %2，%3）的状态哈希与按记录重放的磅单不符")
                    .arg(row.sequence)
                    .arg(ticket_, row.kind));
    }

    void finish(const std::optional<std::vector<Value>> &stored) {
        if (!recorded_) {
            if (stored)
                add(Kind::TicketUnrecorded, 0,
                    QStringLiteral("磅单 %1 不在记录中（在本程序之外增加）").arg(ticket_));
            return;
        }
        if (!exists_) {
            if (stored)
                add(Kind::TicketUnrecorded, 0,
                    QStringLiteral("磅单 %1 在记录中已删除，数据库中却仍有（在本程序之外增加）")
                        .arg(ticket_));
            return;
        }
        if (!stored) {
            add(Kind::TicketMissing, 0,
                QStringLiteral("磅单 %1 在记录中，数据库中却没有（在本程序之外删除）")
                    .arg(ticket_));
            return;
        }
        QStringList differences;
        const TicketColumns &columns = ticketColumns();
        for (std::size_t i = 0; i < state_.size(); ++i)
            if (!sameValue((*stored)[i], state_[i]))
                differences << QStringLiteral("%1 现为 %2，记录为 %3")
                                   .arg(columns.names[qsizetype(i)],
                                        shown(recordformat::canonicalValue((*stored)[i])),
                                        shown(state_[i]));
        if (!differences.isEmpty())
            add(Kind::TicketDiffers, 0,
                QStringLiteral("磅单 %1 与记录不符（在本程序之外修改）：%2")
                    .arg(ticket_, differences.join(QStringLiteral("；"))));
    }

private:
    void add(Kind findingKind, qint64 sequence, const QString &text) {
        findings_.push_back({findingKind, sequence, ticket_, text});
    }

    QString ticket_;
    std::vector<Finding> &findings_;
    State state_;
    bool exists_ = false;
    bool recorded_ = false;
};

// Runs `work` on every item, the items split among the machine's cores: the hashes and the
// replays are the check's cost, and each item is independent of the others.
template <typename Item, typename Work>
void inParallel(std::vector<Item> &items, const Work &work) {
    const std::size_t threads = std::min<std::size_t>(
        std::max(1U, std::thread::hardware_concurrency()), (items.size() + 255) / 256);
    if (threads <= 1) {
        for (Item &item : items)
            work(item);
        return;
    }
    const std::size_t share = (items.size() + threads - 1) / threads;
    std::vector<std::thread> running;
    for (std::size_t from = 0; from < items.size(); from += share)
        running.emplace_back([&items, &work, from, share] {
            const std::size_t to = std::min(items.size(), from + share);
            for (std::size_t i = from; i < to; ++i)
                work(items[i]);
        });
    for (std::thread &thread : running)
        thread.join();
}

// One ticket as the check holds it: its rows, what is stored, and what was found.
struct TicketWork {
    QString ticket;
    std::vector<TicketRow> rows;
    // The stored row's values as read.
    std::optional<std::vector<Value>> stored;
    std::vector<Finding> findings;
};

void replay(TicketWork &work) {
    TicketReplay replay(work.ticket, work.findings);
    for (const TicketRow &row : work.rows)
        replay.apply(row);
    replay.finish(work.stored);
}

// A batch of items worked on by the cores while the next batch is read; `done` takes each
// batch back on the reading thread, in order.
template <typename Item>
class Pipeline {
public:
    Pipeline(void (*work)(Item &), std::function<void(std::vector<Item> &)> done)
        : work_(work), done_(std::move(done)) {}
    ~Pipeline() {
        if (thread_.joinable())
            thread_.join();
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    void submit(std::vector<Item> &batch) {
        finish();
        inFlight_.swap(batch);
        thread_ = std::thread([this] { inParallel(inFlight_, work_); });
    }
    void finish() {
        if (!thread_.joinable())
            return;
        thread_.join();
        done_(inFlight_);
        inFlight_.clear();
    }

private:
    void (*work_)(Item &);
    std::function<void(std::vector<Item> &)> done_;
    std::vector<Item> inFlight_;
    std::thread thread_;
};

// A row of the chain and whether its fields still give its hash.
struct ChainRow {
    recordformat::Row row;
    Value time;  // as read; the row's time is made from it off the reading thread
    bool hashHolds = false;
};

void checkHash(ChainRow &chained) {
    chained.row.time = wallClock(chained.time);
    chained.hashHolds = recordformat::rowHash(chained.row) == chained.row.hash;
}

// One read of one moment of the register, ended when it goes: a step of the check, short so
// that the program's saves meanwhile wait for it at most a moment.
class Snapshot {
public:
    explicit Snapshot(Connection &connection) : connection_(connection) {
        connection_.execute(isServerDatabase(connection_.databaseName())
                                ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                                : QStringLiteral("BEGIN"));
    }
    ~Snapshot() {
        try {
            connection_.execute(QStringLiteral("ROLLBACK"));
        } catch (const Error &) {
            // The connection is closed next: that ends the read too.
        }
    }
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

private:
    Connection &connection_;
};

// One check: the walk of the chain, then the tickets.
class Check {
public:
    Check(Connection &connection, const Options &options)
        : connection_(connection), options_(options) {}

    Report run() {
        if (!hasTable(connection_, recordformat::table) || newestSequence() == 0) {
            // A register that never held a ticket has nothing to prove yet.
            Statement any(connection_, QStringLiteral("SELECT 1 FROM bangdan LIMIT 1"));
            if (any.step())
                report_.findings.push_back(
                    {Kind::NoRecord,
                     0,
                     {},
                     QStringLiteral("这个数据库有磅单却没有记录：无法校验")});
            return report_;
        }
        total_ = report_.head.sequence;
        if (!options_.verifiedHead.isEmpty() && headStillHolds(options_.verifiedHead)) {
            report_.incremental = true;
            // Only the new rows' hashes and links are walked; every ticket is still held
            // against its record, since a ticket changed outside the program adds no row.
            total_ = 2 * report_.head.sequence - options_.verifiedHead.sequence;
            if (!walkChain(options_.verifiedHead.sequence, options_.verifiedHead.hash))
                return cancelled();
            if (!checkAllTickets())
                return cancelled();
        } else {
            if (!options_.verifiedHead.isEmpty())
                addRewritten(options_.verifiedHead);
            total_ = 2 * report_.head.sequence;
            if (!walkChain(0, recordformat::genesisHash))
                return cancelled();
            if (!checkAllTickets())
                return cancelled();
        }
        // The rows the program appended while the tickets were read: their tickets were read
        // with them, and their links are walked now.
        if (!walkChain(lastWalked_.sequence, lastWalked_.hash))
            return cancelled();
        if (!lastWalked_.isEmpty())
            report_.head = lastWalked_;
        checkEarlierHead();
        return report_;
    }

private:
    qint64 newestSequence() {
        report_.head = chainhead::read(connection_);
        return report_.head.sequence;
    }

    bool headStillHolds(const ChainHead &head) {
        Statement find(connection_, QStringLiteral("SELECT 哈希 FROM jilu WHERE 序号 = ?"));
        find.bind(1, Value::integer(head.sequence));
        return find.step() && textAt(find, 0) == head.hash;
    }

    void addRewritten(const ChainHead &head) {
        report_.findings.push_back(
            {Kind::HistoryRewritten,
             head.sequence,
             {},
             QStringLiteral("记录到 %1 为止的历史被改写：第 %2 行%3")
                 .arg(head.text())
                 .arg(head.sequence)
                 .arg(head.sequence > report_.head.sequence || !rowExists(head.sequence)
                          ? QStringLiteral("已不存在")
                          : QStringLiteral("的哈希已不同"))});
    }

    bool rowExists(qint64 sequence) {
        Statement find(connection_, QStringLiteral("SELECT 1 FROM jilu WHERE 序号 = ?"));
        find.bind(1, Value::integer(sequence));
        return find.step();
    }

    void checkEarlierHead() {
        const ChainHead &earlier = options_.earlierHead;
        if (!earlier.isEmpty() && !headStillHolds(earlier))
            addRewritten(earlier);
    }

    bool tell(qint64 done) {
        return !options_.progress || options_.progress(std::min(done, total_), total_);
    }

    Report cancelled() {
        report_.cancelled = true;
        return report_;
    }

    void addRow(Kind findingKind, const recordformat::Row &row, const QString &text) {
        report_.findings.push_back({findingKind, row.sequence, row.ticket, text});
    }

    // Walks the rows after `after` (whose hash is `previousHash`) in 序号 order, each step of
    // rows a read of its own.
    bool walkChain(qint64 after, QString previousHash) {
        lastWalked_ = {after, previousHash};
        const QString sql =
            QStringLiteral("SELECT %1 FROM jilu WHERE 序号 > ? ORDER BY 序号 LIMIT %2")
                .arg(rowFields)
                .arg(stepRows);
        qint64 expected = after + 1;
        qint64 lastRead = after;
        SteppedRows rows(connection_, sql, sql,
                         [&](Statement &s) { s.bind(1, Value::integer(lastRead)); });
        std::vector<ChainRow> batch;
        qint64 walked = 0;
        Pipeline<ChainRow> hashes(checkHash, [&](std::vector<ChainRow> &checked) {
            for (const ChainRow &chained : checked) {
                const recordformat::Row &row = chained.row;
                checkLink(row, expected, previousHash);
                if (!chained.hashHolds)
                    addRow(Kind::RowChanged, row,
                           QStringLiteral("记录第 %1 行被改动（哈希不符）%2")
                               .arg(row.sequence)
                               .arg(subject(row)));
                previousHash = row.hash;
                expected = row.sequence + 1;
                lastWalked_ = {row.sequence, row.hash};
            }
            walked += qint64(checked.size());
        });
        while (rows.step()) {
            batch.push_back({rowAt(rows.current()), rows.current().value(1, FieldKind::DateTime)});
            lastRead = batch.back().row.sequence;
            if (batch.size() == std::size_t(stepRows)) {
                hashes.submit(batch);
                if (!tell(walked))
                    return false;
            }
        }
        hashes.submit(batch);
        hashes.finish();
        report_.rows += walked;
        return tell(report_.rows);
    }

    // A gap before the row, or a row that does not follow the one before.
    void checkLink(const recordformat::Row &row, qint64 expected, const QString &previousHash) {
        if (row.sequence != expected)
            report_.findings.push_back(
                {Kind::RowsRemoved,
                 expected,
                 {},
                 row.sequence == expected + 1
                     ? QStringLiteral("记录第 %1 行缺失（被删除）").arg(expected)
                     : QStringLiteral("记录第 %1 至 %2 行缺失（被删除）")
                           .arg(expected)
                           .arg(row.sequence - 1)});
        else if (row.previousHash != previousHash)
            addRow(Kind::RowsOutOfOrder, row,
                   QStringLiteral("记录第 %1 行与上一行接不上（有行被插入或调换了次序）%2")
                       .arg(row.sequence)
                       .arg(subject(row)));
    }

    // Keeps what the replays of a batch of tickets found, in the tickets' order.
    void keepFindings(std::vector<TicketWork> &batch) {
        for (TicketWork &work : batch)
            std::move(work.findings.begin(), work.findings.end(),
                      std::back_inserter(report_.findings));
        report_.tickets += qint64(batch.size());
    }

    // Every ticket of the record beside every stored one, in 票号 order. A step reads the next
    // stored tickets and every recorded row of the numbers up to the last of them, in one read,
    // so each ticket's rows and its stored values are of the same moment.
    bool checkAllTickets() {
        const TicketColumns &columns = ticketColumns();
        const QString storedSql =
            QStringLiteral("SELECT %1 FROM bangdan WHERE 票号 %2 ? ORDER BY 票号 LIMIT %3");
        Statement firstStored(connection_,
                              storedSql.arg(columns.list, QStringLiteral(">=")).arg(ticketsAStep));
        Statement nextStored(connection_,
                             storedSql.arg(columns.list, QStringLiteral(">")).arg(ticketsAStep));
        const QString recordedSql = QStringLiteral(
            "SELECT 票号, 序号, 种类, 内容, 状态哈希 FROM jilu WHERE 票号 <> '' AND "
            "票号 > ? %1 ORDER BY 票号, 序号");
        Statement recordedUpTo(connection_, recordedSql.arg(QStringLiteral("AND 票号 <= ?")));
        Statement recordedAfter(connection_, recordedSql.arg(QString()));
        Statement unnumbered(connection_,
                             QStringLiteral("SELECT count(*) FROM bangdan WHERE 票号 IS NULL"));
        {
            const Snapshot snapshot(connection_);
            const qint64 count =
                unnumbered.step() ? unnumbered.value(0, FieldKind::Integer).asInteger() : 0;
            unnumbered.reset();
            // The stored tickets without a number cannot be any recorded ticket.
            if (count > 0)
                report_.findings.push_back(
                    {Kind::TicketUnrecorded,
                     0,
                     {},
                     QStringLiteral(
                         "数据库中有 %1 张没有票号的磅单，不在记录中（在本程序之外增加）")
                         .arg(count)});
        }

        std::vector<TicketWork> batch;
        Pipeline<TicketWork> replays(
            replay, [this](std::vector<TicketWork> &replayed) { keepFindings(replayed); });
        qint64 done = report_.rows;
        std::string after;
        for (bool firstStep = true, more = true; more; firstStep = false) {
            readTicketsStep(firstStep ? firstStored : nextStored, recordedUpTo, recordedAfter,
                            after, batch, more, done);
            replays.submit(batch);
            if (!tell(done))
                return false;
        }
        replays.finish();
        return tell(total_);
    }

    // One step of checkAllTickets: the stored tickets after `after` and their recorded rows, in
    // one read, into `batch`; `more` is false after the last step.
    void readTicketsStep(Statement &tickets, Statement &recordedUpTo, Statement &recordedAfter,
                         std::string &after, std::vector<TicketWork> &batch, bool &more,
                         qint64 &done) {
        std::vector<std::pair<std::string, std::vector<Value>>> stored;
        {
            const Snapshot snapshot(connection_);
            tickets.bind(1, Value(ticketOf(after)));
            while (tickets.step())
                stored.emplace_back(keyAt(tickets, 0), storedValuesAt(tickets, 0));
            tickets.reset();
            more = stored.size() == std::size_t(ticketsAStep);
            Statement &recorded = more ? recordedUpTo : recordedAfter;
            recorded.bind(1, Value(ticketOf(after)));
            if (more)
                recorded.bind(2, Value(ticketOf(stored.back().first)));
            // Both lists in 票号 order, merged a ticket at a time.
            bool onRow = recorded.step();
            std::string rowKey = onRow ? keyAt(recorded, 0) : std::string();
            auto ticket = stored.begin();
            while (onRow || ticket != stored.end()) {
                const std::string key = !onRow                   ? ticket->first
                                        : ticket == stored.end() ? rowKey
                                                                 : std::min(rowKey, ticket->first);
                TicketWork work{ticketOf(key), {}, std::nullopt, {}};
                while (onRow && rowKey == key) {
                    work.rows.push_back({recorded.value(1, FieldKind::Integer).asInteger(),
                                         textAt(recorded, 2), textAt(recorded, 3),
                                         textAt(recorded, 4)});
                    ++done;
                    onRow = recorded.step();
                    rowKey = onRow ? keyAt(recorded, 0) : std::string();
                }
                if (ticket != stored.end() && ticket->first == key) {
                    work.stored = std::move(ticket->second);
                    ++ticket;
                }
                batch.push_back(std::move(work));
            }
            recorded.reset();
        }
        if (more)
            after = stored.back().first;
    }

    Connection &connection_;
    const Options &options_;
    Report report_;
    qint64 total_ = 0;
    ChainHead lastWalked_;  // the newest row walked so far
};

void openOwn(Connection &connection, const QString &databaseName) {
    if (!isServerDatabase(databaseName) && !QFileInfo(databaseName).isFile())
        throw Error(QStringLiteral("数据库文件“%1”不存在").arg(databaseName));
    connection.setDatabaseName(databaseName);
    connection.open();
}

}  // namespace

std::vector<Finding> Report::ofTicket(const QString &ticket) const {
    std::vector<Finding> found;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(found),
                 [&](const Finding &finding) { return finding.ticket == ticket; });
    return found;
}

Report verify(Connection &connection, const Options &options) {
    return Check(connection, options).run();
}

Report verify(const QString &databaseName, const Options &options) {
    Connection connection;
    openOwn(connection, databaseName);
    return verify(connection, options);
}

QString reportText(const Report &report) {
    if (report.cancelled)
        return QStringLiteral("校验已取消");
    QStringList lines;
    if (report.clean()) {
        lines << QStringLiteral("记录完好：%1 行记录、%2 张磅单，未发现本程序之外的改动")
                     .arg(report.rows)
                     .arg(report.tickets);
    } else {
        lines << QStringLiteral("发现 %1 处本程序之外的改动：").arg(report.findings.size());
        for (const Finding &finding : report.findings)
            lines << finding.text;
    }
    if (!report.head.isEmpty())
        lines << QStringLiteral("记录头：%1").arg(report.head.text());
    return lines.join(u'\n');
}

TicketCheck verifyTicket(Connection &connection, const recordformat::TicketCode &code) {
    const Snapshot snapshot(connection);
    TicketCheck check;
    const TicketColumns &columns = ticketColumns();
    Statement stored(connection,
                     QStringLiteral("SELECT %1 FROM bangdan WHERE 票号 = ?").arg(columns.list));
    stored.bind(1, Value(code.ticket));
    if (!stored.step()) {
        check.differences << QStringLiteral("磅单 %1 已不在数据库中").arg(code.ticket);
        return check;
    }
    const State state = storedStateAt(stored, 0);
    stored.reset();
    const std::pair<const char *, QString> printed[] = {
        {"毛重", code.gross},         {"皮重", code.tare},         {"净重", code.net},
        {"毛重日期", code.grossTime}, {"皮重日期", code.tareTime},
    };
    for (const auto &[name, value] : printed) {
        const QString column = QString::fromUtf8(name);
        const QString now = state[std::size_t(columns.indexOf(column))];
        if (now != value || now.isNull() != value.isNull())
            check.differences << QStringLiteral("%1：票面为 %2，数据库中为 %3")
                                     .arg(column, shown(value), shown(now));
    }
    QString recordedHash;
    bool everRecorded = false;
    if (hasTable(connection, recordformat::table)) {
        Statement rows(
            connection,
            QStringLiteral("SELECT 种类, 状态哈希 FROM jilu WHERE 票号 = ? ORDER BY 序号"));
        rows.bind(1, Value(code.ticket));
        while (rows.step()) {
            if (!isTicketKind(textAt(rows, 0)))
                continue;
            recordedHash = textAt(rows, 1);
            everRecorded = everRecorded || recordedHash == code.stateHash;
        }
    }
    if (!everRecorded)
        check.differences << QStringLiteral("票面的防伪码不是这张磅单记录过的任何状态");
    else if (recordedHash != code.stateHash)
        check.differences
            << QStringLiteral("磅单 %1 打印以后又修改过（记录中的状态已不同）").arg(code.ticket);
    if (stateHashOf(state) != recordedHash)
        check.differences << QStringLiteral(
                                 "磅单 %1 在数据库中的内容与记录不符（在本程序之外修改）")
                                 .arg(code.ticket);
    check.matches = check.differences.isEmpty();
    return check;
}

TicketCheck verifyTicket(const QString &databaseName, const QString &codeText) {
    recordformat::TicketCode code;
    if (!recordformat::readTicketCodeText(codeText, &code))
        return {false, {QStringLiteral("这不是磅单的二维码")}};
    Connection connection;
    openOwn(connection, databaseName);
    return verifyTicket(connection, code);
}

}  // namespace verifier
