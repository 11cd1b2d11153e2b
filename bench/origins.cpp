// How long the register takes to know where the weights of a long list came from: what the
// list's opening, a screen of the grid and a whole export cost, beside the log read ticket by
// ticket.

#include "bench/origins.h"

#include <QElapsedTimer>
#include <cstdio>
#include <stdexcept>

#include "bench/benchdialogs.h"
#include "bench/child.h"
#include "bench/rawsqlite.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/register/ticketregister.h"
#include "core/register/weightorigins.h"
#include "data/statement.h"

namespace {

// Two records for every ticket of the file, the gross and the tare, their sources taken in
// turn, as years of weighing leave the log. Returns the records written.
long fillLog(const QString &path) {
    RawDb raw(path);
    exec(raw.db, "BEGIN");
    exec(raw.db,
         "insert into guobang_log (票号, 列名, 旧值, 新值, 来源, 操作员, 时间) "
         "select 票号, '毛重', null, 毛重, case rowid % 3 when 0 then '手工' else '秤' end, "
         "过磅员, 毛重日期 from bangdan where 毛重 is not null");
    exec(raw.db,
         "insert into guobang_log (票号, 列名, 旧值, 新值, 来源, 操作员, 时间) "
         "select 票号, '皮重', null, 皮重, case rowid % 3 when 1 then '预置' else '秤' end, "
         "过磅员, 皮重日期 from bangdan where 皮重 is not null");
    exec(raw.db, "COMMIT");
    RawStatement count(raw.db, "select count(*) from guobang_log");
    count.step();
    return long(sqlite3_column_int64(count.stmt, 0));
}

// The lowest and highest number of the newest `listed` tickets.
std::pair<QString, QString> newestRange(const QString &path, int listed) {
    RawDb raw(path);
    RawStatement range(raw.db,
                       "select min(票号), max(票号), count(*) from (select 票号 from bangdan "
                       "order by 票号 desc limit ?)");
    check(raw.db, sqlite3_bind_int(range.stmt, 1, listed));
    range.step();
    return {QString::fromUtf8(range.columnText(0)), QString::fromUtf8(range.columnText(1))};
}

struct Step {
    const char *what;
    double ms;
    int reads;
};

}  // namespace

int runOriginsBench(const QString &file, int listed) {
    const BenchCopies copies(file, false);
    std::fprintf(stderr, "writing the weighing log\n");
    const long records = fillLog(copies.helpers);
    const auto [low, high] = newestRange(copies.helpers, listed);

    Database database;
    database.connection().setDatabaseName(copies.helpers);
    database.connection().open();
    database.transaction().start();
    BenchDialogs dialogs;
    Clock clock;
    TicketRegister ticketRegister(database, dialogs, clock);
    Query &tickets = ticketRegister.tickets();
    ListOrigins &origins = ticketRegister.origins();
    std::vector<Step> steps;
    QElapsedTimer timer;
    const auto step = [&](const char *what, const std::function<void()> &work) {
        const int before = origins.logReads();
        timer.start();
        work();
        steps.push_back({what, double(timer.nsecsElapsed()) / 1e6, origins.logReads() - before});
    };

    step("open the list", [&] {
        tickets.openInstead(
            QStringLiteral("select %1 from bangdan where 票号 >= :low and 票号 <= :high")
                .arg(TicketViews::ticketColumns()),
            {{QStringLiteral("low"), Value(low)}, {QStringLiteral("high"), Value(high)}});
    });
    const int rows = tickets.rowCount();
    long marked = 0;
    const auto walk = [&](int first, int last) {
        for (int row = first; row < last; ++row)
            for (const QString &weight : {column::Gross, column::Tare})
                marked += origins.originOf(row, weight) != WeightOrigin::None;
    };
    step("first screen (30 rows)", [&] { walk(0, std::min(rows, 30)); });
    step("last screen (30 rows)", [&] { walk(std::max(0, rows - 30), rows); });
    step("every row, as the export", [&] { walk(0, rows); });

    // Beside it, the log read a ticket at a time, as one statement per ticket would.
    QStringList numbers;
    const int number = tickets.requireField(column::Number);
    for (int row = 0; row < rows; ++row)
        numbers << tickets.valueAt(row, number).asText();
    step("every ticket, one statement each", [&] {
        Statement one(database.connection(),
                      QStringLiteral("SELECT 列名, 新值, 来源 FROM guobang_log WHERE 票号 = ? "
                                     "AND 列名 IN ('毛重', '皮重') ORDER BY id"));
        for (const QString &ticket : std::as_const(numbers)) {
            one.bind(1, Value(ticket));
            while (one.step())
                ++marked;
            one.reset();
        }
    });
    step("every ticket, weightorigins::ofTickets",
         [&] { marked += weightorigins::ofTickets(database.transaction(), numbers).size(); });
    if (!dialogs.messages.isEmpty())
        throw std::runtime_error("the register reported: " + utf8(dialogs.messages.join(u'\n')));

    std::printf(
        "\nWeights' origins of a list of the newest %d tickets, the weighing log holding "
        "%ld records (two a ticket), on a copy of the file:\n\n",
        rows, records);
    std::printf("| Step | Time | Reads of the log |\n|---|---:|---:|\n");
    for (const Step &s : steps)
        std::printf("| %s | %.1f ms | %d |\n", s.what, s.ms, s.reads);
    std::printf("\n(%ld origins found in all.)\n", marked);
    return 0;
}
