// The plate-typed lookup: how long the register takes to find a typed plate's unfinished
// tickets, on the file and on the server, over a few dozen plates.

#include "bench/unfinished.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "bench/child.h"
#include "bench/measure.h"
#include "bench/rawsqlite.h"
#include "bench/server.h"
#include "core/register/unfinishedtickets.h"
#include "data/connection.h"
#include "data/statement.h"
#include "data/value.h"

namespace {

const QString unfinishedIndex = QStringLiteral("bangdan_车号_未完成");

struct Plate {
    QString text;
    int unfinished = 0;  // the tickets made unfinished, the count the lookup must find
};

// Chooses 2 × `count` plates spread over all of them and makes the newest one to three tickets
// of every other one unfinished (alternately weighed in full and empty), as trucks that were
// weighed in and not yet out. The file's other tickets stay as generated.
std::vector<Plate> makeUnfinished(const QString &path, int count) {
    RawDb raw(path);
    std::vector<QString> all;
    {
        RawStatement s(raw.db,
                       "select distinct 车号 from bangdan where 车号 is not null order by 1");
        while (s.step())
            all.push_back(QString::fromUtf8(s.columnText(0)));
    }
    if (all.size() < std::size_t(2 * count))
        throw std::runtime_error("the file has too few plates");
    exec(raw.db, "BEGIN");
    RawStatement newest(raw.db,
                        "select 票号 from bangdan where 车号 = ? order by 票号 desc limit ?");
    RawStatement grossOnly(
        raw.db,
        "update bangdan set 皮重 = null, 皮重日期 = null, 净重 = null, 大写 = null "
        "where 票号 = ?");
    RawStatement tareOnly(
        raw.db,
        "update bangdan set 毛重 = null, 毛重日期 = null, 净重 = null, 大写 = null "
        "where 票号 = ?");
    std::vector<Plate> plates;
    for (int i = 0; i < 2 * count; ++i) {
        Plate plate{all[all.size() * std::size_t(i) / std::size_t(2 * count)], 0};
        if (i % 2 == 0) {
            std::vector<std::string> numbers;
            newest.text(1, utf8(plate.text));
            check(raw.db, sqlite3_bind_int(newest.stmt, 2, 1 + i / 2 % 3));
            while (newest.step())
                numbers.emplace_back(newest.columnText(0));
            check(raw.db, sqlite3_reset(newest.stmt));
            for (const std::string &number : numbers) {
                RawStatement &update = plate.unfinished % 2 == 0 ? grossOnly : tareOnly;
                update.text(1, number);
                update.step();
                check(raw.db, sqlite3_reset(update.stmt));
                ++plate.unfinished;
            }
        }
        plates.push_back(plate);
    }
    exec(raw.db, "COMMIT");
    return plates;
}

// The plans of the lookup's two statements on a plate that has unfinished tickets.
std::vector<std::string> serverPlan(const QString &uri, const QString &plate) {
    Connection connection;
    connection.setDatabaseName(uri);
    connection.open();
    std::vector<std::string> lines;
    for (const QString &sql : {UnfinishedTickets::newestUnfinishedStatement(),
                               UnfinishedTickets::unfinishedCountStatement()}) {
        Statement explain(connection, QStringLiteral("EXPLAIN ") + sql);
        explain.bind(1, Value(plate));
        explain.bind(2, Value(QString()));
        while (explain.step())
            lines.emplace_back(explain.textOrNull(0).value_or(std::string_view()));
    }
    return lines;
}

std::vector<std::string> filePlan(const QString &path) {
    RawDb raw(path);
    std::vector<std::string> lines;
    for (const QString &sql : {UnfinishedTickets::newestUnfinishedStatement(),
                               UnfinishedTickets::unfinishedCountStatement()}) {
        RawStatement explain(raw.db, QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
        while (explain.step())
            lines.emplace_back(explain.columnText(3));
    }
    return lines;
}

// The index scans the server has counted on the lookup's index.
qint64 indexScans(const QString &uri) {
    Connection connection;
    connection.setDatabaseName(uri);
    connection.open();
    Statement scans(
        connection,
        QStringLiteral("select idx_scan from pg_stat_user_indexes where indexrelname = ?1"));
    scans.bind(1, Value(unfinishedIndex));
    return scans.step() ? scans.value(0, FieldKind::Integer).asInteger() : -1;
}

bool mentionsIndex(const std::vector<std::string> &plan, const QString &index) {
    const std::string name = utf8(index);
    return std::any_of(plan.begin(), plan.end(), [&](const std::string &line) {
        return line.find(name) != std::string::npos;
    });
}

void printPlan(const char *where, const std::vector<std::string> &plan) {
    std::printf("%s:\n", where);
    for (const std::string &line : plan)
        std::printf("    %s\n", line.c_str());
}

struct Timings {
    std::vector<double> withUnfinished, without;
};

// Min, median and max of values in ascending order.
std::string spread(const std::vector<double> &values) {
    char text[96];
    std::snprintf(text, sizeof text, "%.3f ms | %.3f ms | %.3f ms", values.front(),
                  values[values.size() / 2], values.back());
    return text;
}

}  // namespace

int runUnfinishedBench(const QString &file, const UnfinishedOptions &options) {
    const BenchCopies copies(file, false);
    std::fprintf(stderr, "making the unfinished tickets\n");
    const std::vector<Plate> plates = makeUnfinished(copies.helpers, std::max(1, options.plates));
    const BenchServer server(copies.helpers, options.server);

    enum Side { OnFile, OnServer };
    enum Mode { Cold, Warm };
    constexpr int sides = 2, modes = 2;
    Timings timings[sides][modes];
    qint64 statementsOnServer = 0;
    const qint64 scansBefore = server.available() ? indexScans(server.uri) : 0;
    for (std::size_t i = 0; i < plates.size(); ++i) {
        const Plate &plate = plates[i];
        for (int k = 0; k < sides * modes; ++k) {
            // The file and the server, cold and warm, take turns at going first.
            const int turn = int(k + i) % (sides * modes);
            const Side side = Side(turn / modes);
            const Mode mode = Mode(turn % modes);
            if (side == OnServer && !server.available())
                continue;
            std::vector<std::string> arguments = {
                "measure", "unfinished.ours", utf8(side == OnServer ? server.uri : copies.helpers),
                utf8(plate.text)};
            if (mode == Warm) {
                arguments.push_back("--warm");
                arguments.push_back(std::to_string(options.warmRuns));
            }
            const Sample sample = parseSample(runSelf(arguments));
            if (sample.rows != plate.unfinished)
                throw std::runtime_error(
                    "the lookup found another number of unfinished tickets for " +
                    utf8(plate.text));
            Timings &t = timings[side][mode];
            (plate.unfinished > 0 ? t.withUnfinished : t.without).push_back(sample.value);
            // The count is asked only when there is an unfinished ticket.
            if (side == OnServer)
                statementsOnServer +=
                    (plate.unfinished > 0 ? 2 : 1) * (mode == Warm ? 1 + options.warmRuns : 1);
        }
    }

    const std::size_t withCount = std::size_t(std::count_if(
        plates.begin(), plates.end(), [](const Plate &p) { return p.unfinished > 0; }));
    std::printf(
        "The plate typed on a new ticket: UnfinishedTickets::unfinishedTicketOf, the newest "
        "unfinished "
        "ticket of the plate and how many there are, on %zu plates with 1–3 unfinished tickets and "
        "%zu plates without; cold is the first lookup in a fresh process (its connection open, as "
        "a station's after the login), warm the median of %d lookups after one.\n",
        withCount, plates.size() - withCount, options.warmRuns);
    std::printf("File: a copy of %s with its search helpers.\n", utf8(file).c_str());
    if (server.available())
        std::printf(
            "Server: %s, %lld tickets moved by the program's migrate in %.1f s, VACUUM "
            "(ANALYZE) %.1f s.\n",
            utf8(server.description).c_str(), static_cast<long long>(server.tickets),
            server.migrateMs / 1000, server.analyzeMs / 1000);
    else
        std::printf("Server: not measured: %s\n", utf8(server.reason).c_str());
    std::printf("\nQuery plans of the two statements, plate %s:\n",
                utf8(plates.front().text).c_str());
    if (server.available()) {
        const std::vector<std::string> plan = serverPlan(server.uri, plates.front().text);
        printPlan("  on the server", plan);
        std::printf("  the server's plans use %s: %s\n", utf8(unfinishedIndex).c_str(),
                    mentionsIndex(plan, unfinishedIndex) ? "yes" : "NO");
        // What the calls themselves did: a backend counts its scans as its session ends.
        qint64 scans = 0;
        QElapsedTimer waited;
        waited.start();
        while ((scans = indexScans(server.uri) - scansBefore) < statementsOnServer &&
               waited.elapsed() < 10000)
            QThread::msleep(100);
        std::printf(
            "  index scans of %s the server counted during the lookups: %lld, for %lld "
            "statements\n",
            utf8(unfinishedIndex).c_str(), static_cast<long long>(scans),
            static_cast<long long>(statementsOnServer));
    }
    printPlan("  on the file", filePlan(copies.helpers));

    std::printf(
        "\n| Engine | Plates | Mode | Min | Median | Max | Target | Met |\n"
        "|---|---|---|---:|---:|---:|---|---|\n");
    for (int engine = 0; engine < sides; ++engine)
        for (int mode = 0; mode < modes; ++mode)
            for (const bool with : {true, false}) {
                const Timings &t = timings[engine][mode];
                const std::vector<double> &values = with ? t.withUnfinished : t.without;
                if (values.empty())
                    continue;
                const bool onServer = engine == OnServer;
                std::vector<double> sorted = values;
                std::sort(sorted.begin(), sorted.end());
                const double middle = sorted[sorted.size() / 2];
                std::printf("| %s | %zu %s | %s | %s | %s | %s |\n",
                            onServer ? "PostgreSQL" : "SQLite file", values.size(),
                            with ? "with unfinished tickets" : "without",
                            mode == Cold ? "cold" : "warm", spread(sorted).c_str(),
                            onServer ? "median < 5 ms" : "–",
                            !onServer    ? "–"
                            : middle < 5 ? "met"
                                         : "NOT MET");
            }
    return 0;
}
