#include "bench/report.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/capitals.h"
#include "bench/child.h"
#include "bench/measure.h"
#include "bench/rawsqlite.h"
#include "bench/server.h"

namespace {

// One side of a figure: a measurement on one of the copies.
struct Side {
    std::string measurement;  // "" for a side this figure does not have
    bool plainFile = false;   // on the copy without the search helpers
};

enum class Mode { Cold, Warm };

struct Figure {
    char letter;
    std::string name;
    Mode mode;
    std::string unit;
    Side ours, floor, queryModel, tableModel, plainLike;
    bool sameRows = true;  // every side must find the rows ours finds
    std::string target;
    // The verdict from the medians of ours and its per-round ratios; nothing for no target.
    std::function<std::optional<bool>(double ours, double toFloor, double toLike, long rows)> met;
    // Ours measured once more on the PostgreSQL server, with its own target and verdict (from
    // the median of its per-round ratios to ours on SQLite).
    bool onServer = false;
    // A figure given no server target keeps this dash, and the default serverMet returns an empty
    // optional, which prints as a dash too.
    std::string serverTarget = "–";
    std::function<std::optional<bool>(double toSqlite, double ours, long rows)> serverMet =
        [](double, double, long) { return std::optional<bool>(); };
};

// The sides of a figure, in the order of its series: ours, the floor, the two Qt models, the
// plain LIKE, and ours on the server.
constexpr int sideCount = 6;
// Must match the last position of the sides array in runBench. The main table reads the same order
// by number, from r[0] for ours to r[4] for the plain LIKE.
constexpr int serverSide = 5;

// One value for each round of one side of one figure. A side that is not measured keeps an empty
// vector and rows at -1, and the printing takes the empty vector as the sign to show a dash.
struct Series {
    std::vector<double> values;
    long rows = -1;
};

// Takes a copy, so that sorting leaves the caller's round order alone; ratioOf depends on that
// order. The values 4, 1, 3 give 3, and 4, 1, 3, 2 give (2 + 3) / 2 = 2.5. The vector must not be
// empty, or v[n / 2] would read past its end.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median ratio of the rounds and its spread, or "–" when a side is missing.
struct Ratio {
    double median = 0, min = 0, max = 0;
    bool present = false;
};

// Divides round by round and takes the median of the quotients, not the quotient of the medians,
// so a slow spell that hits both sides of a round largely cancels out. Ours 10, 30 against 10, 20
// gives 1 and 1.5, so the median is 1.25 with a spread of 1 to 1.5; the medians alone would give
// 20 / 15 = 1.33.
Ratio ratioOf(const Series &ours, const Series &other) {
    if (ours.values.empty() || other.values.empty())
        return {};
    std::vector<double> r;
    // The other series needs at least as many values as ours. A divisor of zero enters as ratio 0,
    // which keeps infinity and NaN out of the sort.
    for (std::size_t i = 0; i < ours.values.size(); ++i)
        r.push_back(other.values[i] > 0 ? ours.values[i] / other.values[i] : 0);
    return {median(r), *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()),
            true};
}

// The pattern may use at most three conversions, all for doubles; snprintf ignores arguments the
// pattern does not reach. The result is cut at 63 bytes.
std::string format(const char *pattern, double a, double b = 0, double c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

std::string valueText(const Series &s, const std::string &unit) {
    if (s.values.empty())
        return "–";
    const double m = median(s.values);
    // Decimals shrink as the value grows: 9.876 prints as 9.88, 45.67 as 45.7 and 123.4 as 123.
    // The pattern is chosen before rounding, so 9.999 prints as 10.00.
    return format(m < 10 ? "%.2f " : m < 100 ? "%.1f " : "%.0f ", m) + unit;
}

std::string ratioText(const Ratio &r) {
    if (!r.present)
        return "–";
    return format("%.2f× (%.2f–%.2f)", r.median, r.min, r.max);
}

}  // namespace

Sample parseSample(const std::string &text) {
    std::istringstream in(text);
    Sample s;
    // Text that does not begin with a number and a whole row count fails the extraction and ends
    // the bench, with the text itself in the message.
    if (!(in >> s.value >> s.rows))
        throw std::runtime_error("a measurement printed no figure: " + text);
    return s;
}

namespace {

std::vector<Figure> figures(const QString &plate) {
    const auto atMost = [](double limit) {
        return [limit](double, double toFloor, double, long) {
            return std::optional<bool>(toFloor <= limit);
        };
    };
    std::vector<Figure> all;
    for (const Mode mode : {Mode::Cold, Mode::Warm}) {
        const bool cold = mode == Mode::Cold;
        all.push_back({'a',
                       "a. today's view as the register opens it (capitals checked)",
                       mode,
                       "ms",
                       {"open.ours"},
                       {"open.floor"},
                       {"open.qquery"},
                       {"open.qtable"},
                       {},
                       true,
                       "≤ 1.3× floor",
                       atMost(1.3)});
        all.push_back({'e',
                       "e. customer search \"" + utf8(customerSearchText()) + "\", ~100,000 found",
                       mode,
                       "ms",
                       {"search.ours"},
                       {"search.floor"},
                       {"search.qquery"},
                       {"search.qtable"},
                       {"search.ours", true},
                       true,
                       cold ? "≤ 1.3× floor; ≤ 0.5× plain LIKE" : "≤ 0.5× plain LIKE",
                       [cold](double, double toFloor, double toLike, long) {
                           return std::optional<bool>((!cold || toFloor <= 1.3) && toLike <= 0.5);
                       }});
        all.push_back(
            {'p',
             "p. plate search \"" + utf8(plate) + "\", ≤ 100 found",
             mode,
             "ms",
             {"plate.ours"},
             {"plate.floor"},
             {},
             {},
             {"plate.ours", true},
             true,
             "≤ 20 ms",
             [](double ours, double, double, long) { return std::optional<bool>(ours <= 20); }});
    }
    all.push_back(
        {'f',
         "f. save right after the search (rows written)",
         Mode::Cold,
         "ms",
         {"save.ours"},
         {},
         {},
         {},
         {},
         false,
         "writes nothing",
         [](double, double, double, long rows) { return std::optional<bool>(rows == 0); }});
    all.back().serverTarget = "writes nothing";
    all.back().serverMet = [](double, double, long rows) { return std::optional<bool>(rows == 0); };
    all.push_back({'b',
                   "b. 10,000 remarks changed in the search, saved + commit",
                   Mode::Cold,
                   "ms",
                   {"apply.ours"},
                   {"apply.floor"},
                   {},
                   {},
                   {},
                   true,
                   "≤ 1.5× floor",
                   atMost(1.5)});
    all.back().serverTarget = "≤ about 2× ours on SQLite";
    all.back().serverMet = [](double toSqlite, double, long) {
        return std::optional<bool>(toSqlite <= 2.0);
    };
    all.push_back({'s',
                   "s. one ticket's remark changed, saved + commit",
                   Mode::Cold,
                   "ms",
                   {"save1.ours"},
                   {},
                   {},
                   {},
                   {},
                   false,
                   "–",
                   [](double, double, double, long) { return std::optional<bool>(); }});
    all.push_back(
        {'c',
         "c. memory held, ~100,000 tickets found, grid's model included",
         Mode::Cold,
         "MB",
         {"memory.ours"},
         {"memory.floor"},
         {"memory.qquery"},
         {"memory.qtable"},
         {},
         true,
         "≤ 45 MB",
         [](double ours, double, double, long) { return std::optional<bool>(ours <= 45); }});
    all.push_back(
        {'g',
         "g. totals of the newest year, four groupings",
         Mode::Warm,
         "ms",
         {"totals.ours"},
         {"totals.floor"},
         {},
         {},
         {},
         false,
         "< 1000 ms",
         [](double ours, double, double, long) { return std::optional<bool>(ours < 1000); }});
    for (Figure &f : all) {
        f.onServer = std::string("abefp").find(f.letter) != std::string::npos;
        // The server's searches go through its trigram indexes and sort in memory.
        const auto toSqlite = [&f](const char *target, double most) {
            f.serverTarget = target;
            f.serverMet = [most](double ratio, double, long) {
                return std::optional<bool>(ratio <= most);
            };
        };
        if (f.letter == 'a')
            toSqlite("≤ 1.5× ours on SQLite", 1.5);
        else if (f.letter == 'e')
            toSqlite("≤ 1.2× ours on SQLite", 1.2);
        if (f.letter == 'p') {
            f.serverTarget = "≤ 20 ms";
            f.serverMet = [](double, double ours, long) { return std::optional<bool>(ours <= 20); };
        }
    }
    return all;
}

// The plate whose tickets come closest to 100 without passing it.
QString plateWithAtMost100(const QString &file) {
    // Declared before the statement, so that the statement is finalized first and the connection
    // closed after it.
    RawDb raw(file);
    // The having clause drops plates above 100 tickets and the descending order puts the largest
    // of the rest first: counts of 140, 97 and 12 choose the plate with 97.
    RawStatement s(raw.db,
                   "select 车号 from bangdan where 车号 is not null group by 车号 "
                   "having count(*) <= 100 order by count(*) desc limit 1");
    if (!s.step())
        throw std::runtime_error("no plate has 100 tickets or fewer");
    // The text belongs to the statement, so it is copied into a QString before s goes out of
    // scope.
    return QString::fromUtf8(s.columnText(0));
}

// The PostgreSQL column: ours on the server beside ours on SQLite, from the same rounds.
void printServerColumn(const std::vector<Figure> &chosen,
                       const std::vector<std::vector<Series>> &results, const BenchServer &server) {
    // Without a server figure among the chosen ones nothing is printed; with one but no server,
    // the reason stands in place of the table.
    if (std::none_of(chosen.begin(), chosen.end(), [](const Figure &f) { return f.onServer; }))
        return;
    if (!server.available()) {
        std::printf("\nPostgreSQL column: not measured: %s\n", utf8(server.reason).c_str());
        return;
    }
    std::printf(
        "\nPostgreSQL column: the same figures through the same program code on %s, filled "
        "from the same file by the program's migrate: %lld tickets in %.1f s (then VACUUM "
        "(ANALYZE), %.1f s, untimed in the figures). Each station process connects as the "
        "program does on a server (its lock, the schema checked); the ratio is ours on "
        "PostgreSQL ÷ ours on SQLite, round by round.\n\n",
        utf8(server.description).c_str(), static_cast<long long>(server.tickets),
        server.migrateMs / 1000, server.analyzeMs / 1000);
    std::printf(
        "| Figure | Mode | Rows | Ours on SQLite | Ours on PostgreSQL | PostgreSQL ÷ SQLite | "
        "Target | Met |\n");
    std::printf("|---|---|---:|---:|---:|---|---|---|\n");
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const Figure &f = chosen[i];
        if (!f.onServer)
            continue;
        const Series &sqlite = results[i][0], &pg = results[i][serverSide];
        // PostgreSQL takes the place of ours here, so a ratio above 1 means the server was slower.
        const Ratio ratio = ratioOf(pg, sqlite);
        // The median has values to work on: the server is available at this point, and runBench
        // then measures the server side of each figure with onServer set.
        const std::optional<bool> met = f.serverMet(ratio.median, median(pg.values), pg.rows);
        std::printf("| %s | %s | %ld | %s | %s | %s | %s | %s |\n", f.name.c_str(),
                    f.mode == Mode::Cold ? "cold" : "warm", pg.rows,
                    valueText(sqlite, f.unit).c_str(), valueText(pg, f.unit).c_str(),
                    ratioText(ratio).c_str(), f.serverTarget.c_str(),
                    !met   ? "–"
                    : *met ? "met"
                           : "NOT MET");
    }
}

}  // namespace

int runBench(const QString &file, const RunOptions &options) {
    const BenchCopies copies(file, true);
    const QString plate = plateWithAtMost100(copies.plain);
    std::vector<Figure> chosen;
    for (const Figure &f : figures(plate))
        if (options.only.empty() || options.only.find(f.letter) != std::string::npos)
            chosen.push_back(f);
    const bool serverFigures =
        std::any_of(chosen.begin(), chosen.end(), [](const Figure &f) { return f.onServer; });
    // Filled from the copy the SQLite column starts from, before any round changes it.
    const BenchServer server(copies.helpers, serverFigures ? options.server : "none");

    const int rounds = std::max(1, options.rounds);
    // Small figures are repeated more, so that their median is not one scheduler's whim.
    const auto warmRuns = [&](const Figure &f) {
        return options.warmRuns > 0                 ? options.warmRuns
               : f.letter == 'a' || f.letter == 'p' ? 31
                                                    : 3;
    };
    std::vector<std::vector<Series>> results(chosen.size(), std::vector<Series>(sideCount));
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const Figure &f = chosen[i];
            const Side none;
            const Side *sides[sideCount] = {
                &f.ours,       &f.floor,     &f.queryModel,
                &f.tableModel, &f.plainLike, f.onServer && server.available() ? &f.ours : &none};
            // The sides take turns at going first, so that none always runs after another.
            for (int k = 0; k < sideCount; ++k) {
                const int s = (k + round) % sideCount;
                const Side &side = *sides[s];
                if (side.measurement.empty())
                    continue;
                const QString text = f.letter == 'p' ? plate : customerSearchText();
                const QString where = s == serverSide  ? server.uri
                                      : side.plainFile ? copies.plain
                                                       : copies.helpers;
                std::vector<std::string> arguments = {"measure", side.measurement, utf8(where),
                                                      utf8(text)};
                if (f.mode == Mode::Warm) {
                    arguments.push_back("--warm");
                    arguments.push_back(std::to_string(warmRuns(f)));
                }
                const Sample sample = parseSample(runSelf(arguments));
                Series &series = results[i][std::size_t(s)];
                series.values.push_back(sample.value);
                if (series.rows >= 0 && series.rows != sample.rows)
                    throw std::runtime_error(side.measurement + " found another number of rows");
                series.rows = sample.rows;
            }
            if (f.sameRows)
                for (const Series &other : results[i])
                    if (!other.values.empty() && other.rows != results[i][0].rows)
                        throw std::runtime_error(f.name + ": the sides found different rows");
        }
    }

    std::printf(
        "\n%d rounds. Cold: a fresh process for each measurement, the work done once, first; "
        "on every side the connection is open and has read the file's schema (untimed) before, "
        "as the program's has after the login, so a cold figure holds the statement's first "
        "preparing, the reading of the pages and the memory the rows take. "
        "Warm: the median of %s runs after one untimed run in the same process (the list "
        "closed, untimed, before each). Each ratio is ours ÷ the other, taken round by round: "
        "median (min–max).\n"
        "Floor: the bare SQLite C API running the register's statement on the same file, with "
        "the program's work on each row (every cell read, the net weight's text as the program "
        "writes it, daxie, compared with the stored capitals), nothing held. Memory floor: the "
        "cells' bytes packed one after another.\n\n",
        rounds,
        options.warmRuns > 0 ? std::to_string(options.warmRuns).c_str() : "31 (a, p) or 3 (e, g)");
    std::printf(
        "| Figure | Mode | Rows | Ours | Floor | Ours ÷ floor | QSqlQueryModel | Ours ÷ it | "
        "QSqlTableModel | Ours ÷ it | Plain LIKE | Ours ÷ it | Target | Met |\n");
    std::printf("|---|---|---:|---:|---:|---|---:|---|---:|---|---:|---|---|---|\n");
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const Figure &f = chosen[i];
        const std::vector<Series> &r = results[i];
        const Ratio toFloor = ratioOf(r[0], r[1]), toQuery = ratioOf(r[0], r[2]),
                    toTable = ratioOf(r[0], r[3]), toLike = ratioOf(r[0], r[4]);
        const std::optional<bool> met =
            f.met(median(r[0].values), toFloor.median, toLike.median, r[0].rows);
        std::printf("| %s | %s | %ld | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    f.name.c_str(), f.mode == Mode::Cold ? "cold" : "warm", r[0].rows,
                    valueText(r[0], f.unit).c_str(), valueText(r[1], f.unit).c_str(),
                    ratioText(toFloor).c_str(), valueText(r[2], f.unit).c_str(),
                    ratioText(toQuery).c_str(), valueText(r[3], f.unit).c_str(),
                    ratioText(toTable).c_str(), valueText(r[4], f.unit).c_str(),
                    ratioText(toLike).c_str(), f.target.c_str(),
                    !met   ? "–"
                    : *met ? "met"
                           : "NOT MET");
    }

    if (options.only.empty() || options.only.find('d') != std::string::npos) {
        const auto pairs = daxieRounds(rounds);
        Series ours, floor;
        for (const auto &[o, f] : pairs) {
            ours.values.push_back(o);
            floor.values.push_back(f);
        }
        const double o = median(ours.values);
        std::printf(
            "| d. one daxie conversion (%.2f million a second) | warm | 100000 | %s | %s "
            "| %s | – | – | – | – | – | – | ≥ 1,000,000 a second | %s |\n",
            1000.0 / o, valueText(ours, "ns").c_str(), valueText(floor, "ns").c_str(),
            ratioText(ratioOf(ours, floor)).c_str(), o <= 1000 ? "met" : "NOT MET");
        std::printf(
            "\nd's floor builds the same capitals straight from the digits of the number "
            "text (no conversion through a double); the two agree on all 100,000 texts.\n");
    }

    printServerColumn(chosen, results, server);
    return 0;
}

int runMeasure(const std::string &name, const MeasureArgs &args) {
    const Sample s = measure(name, args);
    // The value comes first and the row count second, the order in which parseSample extracts
    // them.
    std::printf("%.6f %ld\n", s.value, s.rows);
    return 0;
}
