// The measurements a child process makes: the program's own path, the bare SQLite C API doing
// the same statement and the same work on each row (the floor), and Qt's SQL models doing the
// same work.

#include "bench/measure.h"

#include <malloc.h>
#include <unistd.h>

#include <QAnyStringView>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "bench/benchdialogs.h"
#include "bench/rawsqlite.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/register/columns.h"
#include "core/register/searchhelpers.h"
#include "core/register/ticketregister.h"
#include "core/startup.h"
#include "core/stats/totalsreader.h"
#include "data/engine.h"
#include "data/querymodel.h"
#include "data/statement.h"
#include "numerals/daxie.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The work `once` (which returns its rows) timed as the arguments ask; `before` runs untimed
// before each run, as the close of the list shown before.
Sample timed(const MeasureArgs &args, const std::function<long()> &once,
             const std::function<void()> &before = {}) {
    auto run = [&] {
        if (before)
            before();
        const auto start = SteadyClock::now();
        const long rows = once();
        return Sample{msSince(start), rows};
    };
    if (args.warm == 0)
        return run();
    run();
    std::vector<double> values;
    Sample sample;
    for (int i = 0; i < args.warm; ++i) {
        sample = run();
        values.push_back(sample.value);
    }
    sample.value = median(values);
    return sample;
}

double rssMB() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return double(kib) * 1024.0 / 1e6;
}

// The memory `hold` keeps: resident memory after it, less before it. What it holds must stay
// alive until it returns.
Sample held(const std::function<long(const std::function<void()> &)> &hold) {
    malloc_trim(0);
    const double before = rssMB();
    double after = 0;
    const long rows = hold([&] { after = rssMB(); });
    return {after - before, rows};
}

// The newest ticket's day: "today" of the generated file, whatever day the bench runs on.
QDate newestDay(sqlite3 *db) {
    RawStatement s(db, "select max(票号) from bangdan");
    if (!s.step() || !s.columnText(0))
        throw std::runtime_error("the database holds no tickets");
    return QDate::fromString(QString::fromUtf8(s.columnText(0), 8), QStringLiteral("yyyyMMdd"));
}

// The same, read through the program's connection, on either engine.
QDate newestDay(Connection &connection) {
    Statement s(connection, QStringLiteral("select max(票号) from bangdan"));
    const std::optional<std::string_view> newest =
        s.step() ? s.textOrNull(0) : std::optional<std::string_view>();
    if (!newest || newest->size() < 8)
        throw std::runtime_error("the database holds no tickets");
    return QDate::fromString(QString::fromUtf8(newest->data(), 8), QStringLiteral("yyyyMMdd"));
}

// A statement of the register with its named parameters.
struct View {
    QString sql;
    QString where;
    std::vector<std::pair<QString, QString>> params;  // name without the colon, value
    // The condition with its parameters written in as literals, for QSqlTableModel's filter
    // (the texts are the bench's own).
    QString literalWhere() const {
        QString w = where;
        for (const auto &[name, value] : params)
            w.replace(
                u':' + name,
                u'\'' + QString(value).replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'');
        return w;
    }
};

QString selectTickets(const QString &where) {
    return QStringLiteral("select %1 from bangdan  where %2")
        .arg(TicketViews::ticketColumns(), where);
}

View todayView(const QDate &today) {
    const TicketKeyRange range = ticketKeyRange(today, today);
    View v;
    v.where = QStringLiteral("票号 >= :day and 票号 < :nextday");
    v.sql = selectTickets(v.where);
    v.params = {{QStringLiteral("day"), range.low}, {QStringLiteral("nextday"), range.high}};
    return v;
}

// The statement the register's search makes on this file (with or without the helpers).
View searchView(const QString &file, const QString &column, const QString &text) {
    Connection connection;
    connection.setDatabaseName(file);
    connection.open();
    const QString pattern = u'%' + text + u'%';
    View v;
    v.where = searchhelpers::condition(connection, column, pattern);
    v.sql = selectTickets(v.where) + QStringLiteral(" order by rowid");
    v.params = {{QStringLiteral("pattern"), pattern}};
    return v;
}

// The database connected as the program connects it before its login.
struct ConnectedDatabase {
    Database database;
    explicit ConnectedDatabase(const QString &file) {
        if (isServerDatabase(file)) {
            // As a station starts on a server: its lock, the schema checked, its settings.
            database.setStation(QStringLiteral("测速"));
            connectDatabase(database, file);
        } else {
            database.connection().setDatabaseName(file);
            database.connection().open();
            database.transaction().start();
        }
    }
};

// The program's register on the file, as the window has it after login: made, as the window
// makes it, on the connection already open.
struct Program : ConnectedDatabase {
    BenchDialogs dialogs;
    Clock clock;
    TicketRegister ticketRegister{database, dialogs, clock};

    explicit Program(const MeasureArgs &args) : ConnectedDatabase(args.file) {
        clock.setFixed(QDateTime(newestDay(database.connection()), QTime(23, 0)));
        dialogs.answer = args.text;
    }
    Query &tickets() { return ticketRegister.tickets(); }
    long rows(const char *step) {
        if (!dialogs.messages.isEmpty())
            throw std::runtime_error(std::string(step) +
                                     " reported: " + utf8(dialogs.messages.join(u'\n')));
        return tickets().rowCount();
    }
};

// What the program does with a row it reads, without holding it: every cell read as its
// kind, the net weight's text as the program writes it, its capitals through daxie compared
// with the stored ones. Returns whether they differ.
bool floorRow(sqlite3_stmt *s, double &checksum) {
    constexpr int net = 9, capitals = 13;
    for (int c = 0; c < 14; ++c) {
        switch (sqlite3_column_type(s, c)) {
            case SQLITE_TEXT:
                checksum += sqlite3_column_text(s, c)[0] + sqlite3_column_bytes(s, c);
                break;
            case SQLITE_NULL:
                break;
            default:
                checksum += sqlite3_column_double(s, c);
        }
    }
    const auto *stored = reinterpret_cast<const char *>(sqlite3_column_text(s, capitals));
    const QUtf8StringView storedText(stored ? stored : "", sqlite3_column_bytes(s, capitals));
    if (sqlite3_column_type(s, net) == SQLITE_NULL)
        return !storedText.isEmpty();
    const QString text =
        Value::formatDecimalUnits(Value::decimal(sqlite3_column_double(s, net)).asDecimalUnits());
    return !QAnyStringView::equal(daxie(text), storedText);
}

// The floor of a view: the statement stepped, every row given the program's per-row work.
long floorView(sqlite3 *db, const View &view) {
    RawStatement s(db, view.sql);
    for (const auto &[name, value] : view.params)
        s.text(utf8(u':' + name).c_str(), value);
    long rows = 0, stale = 0;
    double checksum = 0;
    while (s.step()) {
        ++rows;
        stale += floorRow(s.stmt, checksum);
    }
    if (stale > 0 && checksum == 0)  // keeps the reads
        std::fprintf(stderr, "%ld stale capitals\n", stale);
    return rows;
}

// Qt's own SQL layer on the same file.
struct QtSql {
    QSqlDatabase db;
    explicit QtSql(const QString &file) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(file);
        if (!db.open())
            throw std::runtime_error(utf8(db.lastError().text()));
        // The file's schema read before anything is timed, as on the other sides.
        QSqlQuery schema(db);
        if (!schema.exec(QStringLiteral("select count(*) from sqlite_master")))
            throw std::runtime_error(utf8(schema.lastError().text()));
    }
    ~QtSql() {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    }
};

// The per-row work through a Qt model: the net weight's text as the program writes it, its
// capitals, and (for a model that can hold it) the capitals written back when they differ.
long walkModel(QSqlQueryModel &model, QSqlTableModel *editable) {
    while (model.canFetchMore())
        model.fetchMore();
    const QSqlRecord record = model.record();
    const int net = record.indexOf(column::Net), capitals = record.indexOf(column::Capitals);
    const int rows = model.rowCount();
    for (int r = 0; r < rows; ++r) {
        const QVariant n = model.data(model.index(r, net));
        const QString stored = model.data(model.index(r, capitals)).toString();
        const QString current =
            n.isNull()
                ? QString()
                : daxie(Value::formatDecimalUnits(Value::decimal(n.toDouble()).asDecimalUnits()));
        if (current != stored && editable)
            editable->setData(editable->index(r, capitals), current);
    }
    return rows;
}

void execOrThrow(QSqlQuery &query) {
    if (!query.exec())
        throw std::runtime_error(utf8(query.lastError().text()));
}

// QSqlQueryModel showing the view; `hold` keeps it while the caller looks.
long queryModelView(QtSql &qt, const View &view, const std::function<void()> &hold = {}) {
    QSqlQuery query(qt.db);
    query.prepare(view.sql);
    for (const auto &[name, value] : view.params)
        query.bindValue(u':' + name, value);
    execOrThrow(query);
    QSqlQueryModel model;
    model.setQuery(std::move(query));
    const long rows = walkModel(model, nullptr);
    if (hold)
        hold();
    return rows;
}

// QSqlTableModel on bangdan with the view's condition, changes held until submitted.
long tableModelView(QtSql &qt, const View &view, const std::function<void()> &hold = {}) {
    QSqlTableModel model(nullptr, qt.db);
    model.setEditStrategy(QSqlTableModel::OnManualSubmit);
    model.setTable(QStringLiteral("bangdan"));
    model.setFilter(view.literalWhere());
    if (!model.select())
        throw std::runtime_error(utf8(model.lastError().text()));
    const long rows = walkModel(model, &model);
    if (hold)
        hold();
    return rows;
}

QString remarkOfThisProcess() {
    return QStringLiteral("复核%1").arg(getpid() % 10000);
}

constexpr int appliedRows = 10000;

using Measurement = std::function<Sample(const MeasureArgs &)>;

const std::map<std::string, Measurement> &measurements() {
    static const std::map<std::string, Measurement> all = {
        // Today's view as the register opens it, the capitals checked.
        {"open.ours",
         [](const MeasureArgs &args) {
             Program p(args);
             return timed(
                 args,
                 [&] {
                     p.ticketRegister.views().openToday();
                     return p.rows("opening today's view");
                 },
                 [&] { p.tickets().close(); });
         }},
        {"open.floor",
         [](const MeasureArgs &args) {
             RawDb raw(args.file);
             const View view = todayView(newestDay(raw.db));
             return timed(args, [&] { return floorView(raw.db, view); });
         }},
        {"open.qquery",
         [](const MeasureArgs &args) {
             const View view = todayView(newestDay(RawDb(args.file).db));
             QtSql qt(args.file);
             return timed(args, [&] { return queryModelView(qt, view); });
         }},
        {"open.qtable",
         [](const MeasureArgs &args) {
             const View view = todayView(newestDay(RawDb(args.file).db));
             QtSql qt(args.file);
             return timed(args, [&] { return tableModelView(qt, view); });
         }},

        // The register's search by customer, and by plate.
        {"search.ours",
         [](const MeasureArgs &args) {
             Program p(args);
             return timed(
                 args,
                 [&] {
                     p.ticketRegister.views().searchByCustomer();
                     return p.rows("the customer search");
                 },
                 [&] { p.tickets().close(); });
         }},
        {"search.floor",
         [](const MeasureArgs &args) {
             const View view = searchView(args.file, column::Customer, args.text);
             RawDb raw(args.file);
             return timed(args, [&] { return floorView(raw.db, view); });
         }},
        {"search.qquery",
         [](const MeasureArgs &args) {
             const View view = searchView(args.file, column::Customer, args.text);
             QtSql qt(args.file);
             return timed(args, [&] { return queryModelView(qt, view); });
         }},
        {"search.qtable",
         [](const MeasureArgs &args) {
             const View view = searchView(args.file, column::Customer, args.text);
             QtSql qt(args.file);
             return timed(args, [&] { return tableModelView(qt, view); });
         }},
        {"plate.ours",
         [](const MeasureArgs &args) {
             Program p(args);
             return timed(
                 args,
                 [&] {
                     p.ticketRegister.views().searchByPlate();
                     return p.rows("the plate search");
                 },
                 [&] { p.tickets().close(); });
         }},
        {"plate.floor",
         [](const MeasureArgs &args) {
             const View view = searchView(args.file, column::Plate, args.text);
             RawDb raw(args.file);
             return timed(args, [&] { return floorView(raw.db, view); });
         }},

        // The question asked as a plate is typed on a new ticket: the plate's unfinished
        // tickets other than the new one. Its rows are how many it found.
        {"unfinished.ours",
         [](const MeasureArgs &args) {
             Program p(args);
             // The number the new ticket would get at the register's clock: never stored.
             const QString newTicket = p.clock.now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
             return timed(args, [&] {
                 return long(
                     p.ticketRegister.unfinished().unfinishedTicketOf(args.text, newTicket).count);
             });
         }},

        // The save right after the search: what it writes and how long it takes. Its rows are
        // the changes pending before it and the rows its statements changed on the
        // connection: 0 shows that it wrote nothing.
        {"save.ours",
         [](const MeasureArgs &args) {
             Program p(args);
             p.ticketRegister.views().searchByCustomer();
             p.rows("the customer search");
             const long pending = p.tickets().pendingCount();
             const qint64 changedBefore = p.database.connection().totalChanges();
             Sample s = timed(args, [&] {
                 p.ticketRegister.save();
                 return pending + long(p.database.connection().totalChanges() - changedBefore);
             });
             if (p.tickets().hasPendingChanges())
                 throw std::runtime_error("the save left pending changes");
             return s;
         }},

        // The operator's save: one ticket's remark changed, then saved and committed (with its
        // row of the chained record, where the program keeps one).
        {"save1.ours",
         [](const MeasureArgs &args) {
             Program p(args);
             p.ticketRegister.views().openToday();
             p.rows("today's view");
             Query &list = p.tickets();
             list.first();
             list.edit();
             list.setValue(list.requireField(column::Remark), Value(remarkOfThisProcess()));
             list.post();
             Sample s = timed(args, [&] {
                 p.ticketRegister.save();
                 return long(list.pendingCount() == 0);
             });
             return s;
         }},
        // 10,000 remarks changed in the search's rows, then saved and committed.
        {"apply.ours",
         [](const MeasureArgs &args) {
             Program p(args);
             p.ticketRegister.views().searchByCustomer();
             p.rows("the customer search");
             Query &list = p.tickets();
             const int remark = list.requireField(column::Remark);
             const Value text(remarkOfThisProcess());
             list.first();
             for (int i = 0; i < appliedRows; ++i, list.next()) {
                 list.edit();
                 list.setValue(remark, text);
             }
             list.post();
             const long pending = list.pendingCount();
             Sample s = timed(args, [&] {
                 p.ticketRegister.save();
                 return pending;
             });
             p.rows("the save");
             return s;
         }},
        {"apply.floor",
         [](const MeasureArgs &args) {
             const View view = searchView(args.file, column::Customer, args.text);
             RawDb raw(args.file);
             exec(raw.db, "BEGIN");
             std::vector<std::string> keys;
             {
                 RawStatement s(raw.db, view.sql);
                 s.text(":pattern", view.params.front().second);
                 while (int(keys.size()) < appliedRows && s.step())
                     keys.emplace_back(s.columnText(0));
             }
             const std::string remark = utf8(remarkOfThisProcess());
             return timed(args, [&] {
                 // The statement the program's update by key makes for one changed column.
                 RawStatement update(raw.db, "UPDATE \"bangdan\" SET \"备注\"=? WHERE \"票号\"=?");
                 for (const std::string &key : keys) {
                     update.text(1, remark);
                     update.text(2, key);
                     update.step();
                     if (sqlite3_changes(raw.db) != 1)
                         throw std::runtime_error("a ticket to update is gone");
                     check(raw.db, sqlite3_reset(update.stmt));
                 }
                 exec(raw.db, "COMMIT");
                 exec(raw.db, "BEGIN");
                 return long(keys.size());
             });
         }},

        // Memory held by ~100,000 tickets found by the customer search.
        {"memory.ours",
         [](const MeasureArgs &args) {
             Program p(args);
             return held([&](const std::function<void()> &look) {
                 p.ticketRegister.views().searchByCustomer();
                 QueryModel model(p.tickets());  // the grid's model
                 look();
                 return p.rows("the customer search");
             });
         }},
        {"memory.floor",
         [](const MeasureArgs &args) {
             // The least that holds the cells: their bytes packed one after the other and
             // where each begins.
             const View view = searchView(args.file, column::Customer, args.text);
             RawDb raw(args.file);
             return held([&](const std::function<void()> &look) {
                 std::string bytes;
                 std::vector<quint32> starts;
                 RawStatement s(raw.db, view.sql);
                 s.text(":pattern", view.params.front().second);
                 long rows = 0;
                 while (s.step()) {
                     ++rows;
                     for (int c = 0; c < 14; ++c) {
                         starts.push_back(quint32(bytes.size()));
                         const int type = sqlite3_column_type(s.stmt, c);
                         if (type == SQLITE_TEXT) {
                             bytes.append(s.columnText(c),
                                          std::size_t(sqlite3_column_bytes(s.stmt, c)));
                         } else if (type != SQLITE_NULL) {
                             const double v = sqlite3_column_double(s.stmt, c);
                             bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
                         }
                     }
                 }
                 look();
                 return rows;
             });
         }},
        {"memory.qquery",
         [](const MeasureArgs &args) {
             const View view = searchView(args.file, column::Customer, args.text);
             QtSql qt(args.file);
             return held(
                 [&](const std::function<void()> &look) { return queryModelView(qt, view, look); });
         }},
        {"memory.qtable",
         [](const MeasureArgs &args) {
             const View view = searchView(args.file, column::Customer, args.text);
             QtSql qt(args.file);
             return held(
                 [&](const std::function<void()> &look) { return tableModelView(qt, view, look); });
         }},

        // The statistics window's four tables over the newest year.
        {"totals.ours",
         [](const MeasureArgs &args) {
             Database database;
             database.connection().setDatabaseName(args.file);
             database.connection().open();
             const QDate last = newestDay(database.connection());
             const TotalsReader reader(database.connection());
             return timed(args, [&] {
                 return long(totalOf(reader.read(last.addDays(-364), last).byDay).tickets);
             });
         }},
        {"totals.floor",
         [](const MeasureArgs &args) {
             RawDb raw(args.file);
             const QDate last = newestDay(raw.db);
             const TicketKeyRange range = ticketKeyRange(last.addDays(-364), last);
             const std::string sql = utf8(TotalsReader::statementText());
             return timed(args, [&] {
                 RawStatement s(raw.db, sql.c_str());
                 s.text(1, utf8(range.low));
                 s.text(2, utf8(range.high));
                 double checksum = 0;
                 long groups = 0;
                 while (s.step()) {
                     ++groups;
                     for (int c = 0; c < sqlite3_column_count(s.stmt); ++c)
                         checksum += sqlite3_column_double(s.stmt, c);
                 }
                 return checksum == 0 ? 0 : groups;
             });
         }},
    };
    return all;
}

}  // namespace

Sample measure(const std::string &name, const MeasureArgs &args) {
    const auto found = measurements().find(name);
    if (found == measurements().end())
        throw std::runtime_error("no measurement named " + name);
    return found->second(args);
}
