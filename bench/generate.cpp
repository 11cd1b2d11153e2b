// Figures for the data-access layer and the capital-numeral conversion, each beside the bare
// SQLite C API (or bare number conversion) doing the same work in the same run.
//
//   bangdan-bench generate FILE [--tickets N]   make a database of N tickets (default 1,000,000)
//   bangdan-bench run FILE [--only a..g]        measure on a copy of FILE and print a table

#include <malloc.h>
#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/register/ticketregister.h"
#include "core/schema.h"
#include "core/stats/totalsreader.h"
#include "data/errors.h"
#include "data/query.h"
#include "numerals/daxie.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr qint64 msPerDay = 86400000;
const QDate epoch1899(1899, 12, 30);

const QString viewSql = QStringLiteral(
    "select 票号,客户,车号,品名,规格,毛重,毛重日期,皮重,皮重日期, 净重,过磅员,监磅员,备注,大写 "
    "from bangdan  where 票号 >= :lo and 票号 < :hi");

const QString updateSql = QStringLiteral(
    "update bangdan set 客户=:客户, 车号=:车号, 品名=:品名, 规格=:规格, 毛重=:毛重, "
    "毛重日期=:毛重日期, 皮重=:皮重, 皮重日期=:皮重日期, 过磅员=:过磅员, 监磅员=:监磅员, "
    "备注=:备注, 净重=:净重, 大写=:大写 where 票号=:old_票号");

// The update above with its parameters in the order of the view's columns, for the bare API.
const char *const rawUpdateSql =
    "update bangdan set 客户=?2, 车号=?3, 品名=?4, 规格=?5, 毛重=?6, 毛重日期=?7, 皮重=?8, "
    "皮重日期=?9, 净重=?10, 过磅员=?11, 监磅员=?12, 备注=?13, 大写=?14 where 票号=?1";

constexpr int repetitions = 5;

double msSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---------------------------------------------------------------------------------------------
// Bare SQLite helpers

struct RawDb {
    sqlite3 *db = nullptr;
    explicit RawDb(const QString &path) {
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            const std::string message = sqlite3_errmsg(db);
            sqlite3_close(db);
            throw std::runtime_error(message);
        }
    }
    ~RawDb() { sqlite3_close(db); }
    RawDb(const RawDb &) = delete;
    RawDb &operator=(const RawDb &) = delete;
};

void check(sqlite3 *db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
}

void exec(sqlite3 *db, const char *sql) {
    check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr));
}

struct RawStatement {
    sqlite3 *db;
    sqlite3_stmt *stmt = nullptr;
    RawStatement(sqlite3 *database, const char *sql) : db(database) {
        check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr));
    }
    ~RawStatement() { sqlite3_finalize(stmt); }
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;
    bool step() {
        const int rc = sqlite3_step(stmt);
        check(db, rc);
        return rc == SQLITE_ROW;
    }
    void text(int index, const std::string &value) {
        check(db, sqlite3_bind_text(stmt, index, value.data(), int(value.size()), SQLITE_STATIC));
    }
};

// One cell as the bare API reads it: null, a number, or UTF-8 text.
struct RawCell {
    int type = SQLITE_NULL;
    double number = 0;
    std::string text;
};
using RawRow = std::vector<RawCell>;

// Every row of `sql` with its parameters bound as texts, in the order of `texts`.
std::vector<RawRow> readRawRows(sqlite3 *db, const char *sql,
                                const std::vector<std::string> &texts) {
    RawStatement s(db, sql);
    for (std::size_t i = 0; i < texts.size(); ++i)
        s.text(int(i) + 1, texts[i]);
    std::vector<RawRow> rows;
    const int columns = sqlite3_column_count(s.stmt);
    while (s.step()) {
        RawRow row(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            RawCell &cell = row[std::size_t(c)];
            cell.type = sqlite3_column_type(s.stmt, c);
            if (cell.type == SQLITE_TEXT)
                cell.text.assign(reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, c)),
                                 std::size_t(sqlite3_column_bytes(s.stmt, c)));
            else if (cell.type != SQLITE_NULL)
                cell.number = sqlite3_column_double(s.stmt, c);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// What the floor does with a row: reads every cell as the program would (type, then text or
// number), and returns something of each so that the reads cannot be left out.
double readEveryCell(sqlite3_stmt *stmt, int columns) {
    double checksum = 0;
    for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_TEXT:
                checksum += sqlite3_column_text(stmt, c)[0];
                checksum += sqlite3_column_bytes(stmt, c);
                break;
            case SQLITE_NULL:
                break;
            default:
                checksum += sqlite3_column_double(stmt, c);
        }
    }
    return checksum;
}

std::vector<RawRow> readRaw(sqlite3 *db, const std::string &lo, const std::string &hi) {
    return readRawRows(db, viewSql.toUtf8().constData(), {lo, hi});
}

// Writes `rows` (in the view's column order) back with the update statement; no commit.
void writeRaw(sqlite3 *db, const std::vector<RawRow> &rows) {
    RawStatement update(db, rawUpdateSql);
    for (const RawRow &row : rows) {
        for (int c = 0; c < 14; ++c) {
            const RawCell &cell = row[std::size_t(c)];
            if (cell.type == SQLITE_TEXT)
                update.text(c + 1, cell.text);
            else if (cell.type == SQLITE_NULL)
                check(db, sqlite3_bind_null(update.stmt, c + 1));
            else
                check(db, sqlite3_bind_double(update.stmt, c + 1, cell.number));
        }
        update.step();
        check(db, sqlite3_reset(update.stmt));
    }
}

std::string ticketAtOffsetFromEnd(sqlite3 *db, int offset) {
    RawStatement s(db, "select 票号 from bangdan order by 票号 desc limit 1 offset ?");
    check(db, sqlite3_bind_int(s.stmt, 1, offset));
    if (!s.step())
        throw std::runtime_error("the database holds too few tickets");
    return reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 0));
}

long rssKiB() {
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmRSS:", 6) == 0)
            kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

// ---------------------------------------------------------------------------------------------
// generate

struct Pools {
    std::vector<std::string> customers, plates, goods, weighers, supervisors, remarks;
    std::vector<std::vector<std::string>> grades;  // per goods
};

Pools makePools(std::mt19937_64 &rng) {
    Pools p;
    const char *places[] = {"郑州", "洛阳", "开封",   "新乡", "焦作", "许昌",   "平顶山",
                            "安阳", "南阳", "商丘",   "周口", "信阳", "驻马店", "漯河",
                            "鹤壁", "濮阳", "三门峡", "济源", "巩义", "登封"};
    const char *words[] = {"宏达", "鑫源", "华通", "恒泰", "金盛", "永兴", "瑞丰", "中原",
                           "豫龙", "天润", "广源", "隆昌", "盛世", "嘉禾", "万通", "长城",
                           "新星", "福瑞", "东方", "众诚", "安泰", "兴业", "汇丰", "顺达"};
    const char *kinds[] = {"建材有限公司", "煤业有限公司", "物流有限公司", "商贸有限公司",
                           "实业有限公司", "水泥有限公司", "钢铁有限公司", "粮油贸易公司",
                           "运输有限公司", "砂石料经营部"};
    std::set<std::string> customers;
    while (customers.size() < 200)
        customers.insert(std::string(places[rng() % std::size(places)]) +
                         words[rng() % std::size(words)] + kinds[rng() % std::size(kinds)]);
    p.customers.assign(customers.begin(), customers.end());
    std::shuffle(p.customers.begin(), p.customers.end(), rng);

    const char letters[] = "ABCDEFGHJKLMNPQRSU";
    std::set<std::string> plates;
    while (plates.size() < 3000) {
        std::string plate = "豫";
        plate += letters[rng() % (sizeof letters - 1)];
        for (int i = 0; i < 5; ++i)
            plate += char(i == 1 && rng() % 4 == 0 ? letters[rng() % (sizeof letters - 1)]
                                                   : '0' + rng() % 10);
        plates.insert(plate);
    }
    p.plates.assign(plates.begin(), plates.end());
    std::shuffle(p.plates.begin(), p.plates.end(), rng);

    p.goods = {"煤炭", "砂石", "水泥", "钢材", "粮食", "石子", "石灰", "玉米"};
    p.grades = {{"原煤", "精煤", "块煤", "末煤"},
                {"中砂", "细砂", "机制砂"},
                {"P.O42.5", "P.C32.5", "P.O52.5"},
                {"螺纹钢", "线材", "盘螺"},
                {"一等", "二等", "三等"},
                {"1-2", "1-3", "2-4", "石粉"},
                {"生石灰", "熟石灰"},
                {"一等", "二等"}};
    p.weighers = {"张伟", "王芳", "李强", "刘洋", "陈静", "杨磊"};
    p.supervisors = {"赵军", "孙丽", "周建国", "吴敏"};
    p.remarks = {"补单", "复磅", "已结算", "月结", "现金", "扣杂0.2吨"};
    return p;
}

std::string utf8(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

int generate(const QString &path, long tickets) {
    const auto start = SteadyClock::now();
    createDatabase(path);
    RawDb raw(path);
    exec(raw.db, "BEGIN");
    RawStatement insert(
        raw.db,
        "insert into bangdan (票号,客户,车号,品名,规格,毛重,毛重日期,皮重,皮重日期,过磅员,"
        "监磅员,备注,净重,大写) values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");

    std::mt19937_64 rng(20251213);
    const Pools pools = makePools(rng);
    // Regular customers come back with their own trucks and goods.
    struct Regular {
        std::size_t goods;
        std::vector<std::size_t> plates;
    };
    std::vector<Regular> regulars(pools.customers.size());
    for (Regular &r : regulars) {
        r.goods = rng() % pools.goods.size();
        const std::size_t trucks = 3 + rng() % 25;
        for (std::size_t i = 0; i < trucks; ++i)
            r.plates.push_back(rng() % pools.plates.size());
    }
    // A few large customers bring most of the trucks.
    std::discrete_distribution<std::size_t> pickCustomer = [&] {
        std::vector<double> weights;
        for (std::size_t i = 0; i < pools.customers.size(); ++i)
            weights.push_back(1.0 / double(i + 5));
        return std::discrete_distribution<std::size_t>(weights.begin(), weights.end());
    }();

    const QDate today = QDate::currentDate();
    const QDate first = today.addMonths(-66);
    const long days = first.daysTo(today) + 1;
    long written = 0;
    std::vector<int> times;
    char number[32];
    for (long d = 0; d < days; ++d) {
        const QDate date = first.addDays(d);
        const long count = tickets * (d + 1) / days - tickets * d / days;
        const qint64 dayMs = epoch1899.daysTo(date) * msPerDay;
        // Creation times between 06:00 and 22:00, strictly ascending.
        times.clear();
        for (long i = 0; i < count; ++i)
            times.push_back(int(6 * 3600000 + rng() % (16 * 3600000)));
        std::sort(times.begin(), times.end());
        for (std::size_t i = 1; i < times.size(); ++i)
            if (times[i] <= times[i - 1])
                times[i] = times[i - 1] + 1;
        for (const int t : times) {
            const int ms = t % 1000, s = t / 1000 % 60, n = t / 60000 % 60, h = t / 3600000;
            std::snprintf(number, sizeof number, "%04d%02d%02d%02d%02d%02d%03d", date.year(),
                          date.month(), date.day(), h, n, s, ms);
            const std::size_t c = pickCustomer(rng);
            const Regular &regular = regulars[c];
            const std::size_t g = rng() % 10 < 8 ? regular.goods : rng() % pools.goods.size();
            const auto &grades = pools.grades[g];
            const std::string &plate = pools.plates[regular.plates[rng() % regular.plates.size()]];
            // Weights in kilograms at the indicator's 20 kg resolution.
            const qint64 tareKg = 9000 + qint64(rng() % 450) * 20;
            const qint64 grossKg = tareKg + 8000 + qint64(rng() % 1600) * 20;
            const qint64 netKg = tareKg - grossKg;  // the program's net weight: tare minus gross
            const qint64 grossAt = dayMs + t + 60000 + qint64(rng() % 540000);
            const qint64 tareAt = grossAt + 600000 + qint64(rng() % 4800000);
            const std::string capitals =
                utf8(daxie(Value::formatDecimalUnits(netKg * (Value::decimalScale / 1000))));

            sqlite3_stmt *st = insert.stmt;
            check(raw.db, sqlite3_bind_text(st, 1, number, 17, SQLITE_STATIC));
            insert.text(2, pools.customers[c]);
            insert.text(3, plate);
            insert.text(4, pools.goods[g]);
            insert.text(5, grades[rng() % grades.size()]);
            check(raw.db, sqlite3_bind_double(st, 6, double(grossKg) / 1000.0));
            check(raw.db, sqlite3_bind_double(st, 7, Value::msToJulianDay(grossAt)));
            check(raw.db, sqlite3_bind_double(st, 8, double(tareKg) / 1000.0));
            check(raw.db, sqlite3_bind_double(st, 9, Value::msToJulianDay(tareAt)));
            insert.text(10, pools.weighers[rng() % pools.weighers.size()]);
            insert.text(11, pools.supervisors[rng() % pools.supervisors.size()]);
            if (rng() % 20 == 0)
                insert.text(12, pools.remarks[rng() % pools.remarks.size()]);
            else
                check(raw.db, sqlite3_bind_null(st, 12));
            check(raw.db, sqlite3_bind_double(st, 13, double(netKg) / 1000.0));
            insert.text(14, capitals);
            insert.step();
            check(raw.db, sqlite3_reset(st));
            ++written;
        }
    }
    exec(raw.db, "COMMIT");
    std::printf("%ld tickets over %ld days (%s to %s) written to %s in %.1f s\n", written, days,
                qPrintable(first.toString(Qt::ISODate)), qPrintable(today.toString(Qt::ISODate)),
                qPrintable(path), msSince(start) / 1000.0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// run

struct Figure {
    const char *name;
    double ours;
    double floor;
    const char *unit;
    const char *target;
    bool met;
};

void printTable(const std::vector<Figure> &figures) {
    std::printf("\n| Figure | Ours | Floor | Ratio | Target | Met |\n");
    std::printf("|---|---:|---:|---:|---|---|\n");
    for (const Figure &f : figures) {
        char ratio[32] = "-";
        if (f.floor > 0)
            std::snprintf(ratio, sizeof ratio, "%.2fx", f.ours / f.floor);
        std::printf("| %s | %.3f %s | %.3f %s | %s | %s | %s |\n", f.name, f.ours, f.unit, f.floor,
                    f.unit, ratio, f.target, f.met ? "yes" : "NO");
    }
}

std::string dayText(const QDate &date) {
    return utf8(date.toString(QStringLiteral("yyyyMMdd")));
}

Figure benchOpen(Database &module, std::vector<std::string> &notes) {
    sqlite3 *db = module.connection().handle();
    const QDate today = QDate::currentDate();
    const std::string lo = dayText(today), hi = dayText(today.addDays(1));

    // The plan must search the key's index, not scan the table.
    {
        RawStatement plan(db, ("explain query plan " + viewSql.toUtf8().toStdString()).c_str());
        plan.text(1, lo);
        plan.text(2, hi);
        while (plan.step()) {
            const std::string detail =
                reinterpret_cast<const char *>(sqlite3_column_text(plan.stmt, 3));
            std::printf("query plan: %s\n", detail.c_str());
            notes.push_back(std::string("plan of today's view: ") +
                            (detail.find("SCAN") != std::string::npos     ? "SCAN (table scan!)"
                             : detail.find("SEARCH") != std::string::npos ? "SEARCH (key index)"
                                                                          : detail));
        }
    }

    Query query(module.transaction());
    query.setSql(viewSql);
    query.setParam(QStringLiteral("lo"), Value(QString::fromStdString(lo)));
    query.setParam(QStringLiteral("hi"), Value(QString::fromStdString(hi)));

    const std::string sql = viewSql.toUtf8().toStdString();
    double checksum = 0;
    auto floorOnce = [&] {
        RawStatement s(db, sql.c_str());
        s.text(1, lo);
        s.text(2, hi);
        const int columns = sqlite3_column_count(s.stmt);
        int rows = 0;
        while (s.step()) {
            ++rows;
            checksum += readEveryCell(s.stmt, columns);
        }
        return rows;
    };
    auto oursOnce = [&] {
        query.open();
        const int rows = query.rowCount();
        query.close();
        return rows;
    };

    constexpr int opens = 50;
    int rows = 0;
    oursOnce();
    floorOnce();
    std::vector<double> ours, floor;
    for (int r = 0; r < repetitions; ++r) {
        auto start = SteadyClock::now();
        for (int i = 0; i < opens; ++i)
            rows = oursOnce();
        ours.push_back(msSince(start) / opens);
        start = SteadyClock::now();
        for (int i = 0; i < opens; ++i)
            floorOnce();
        floor.push_back(msSince(start) / opens);
    }
    notes.push_back("today's view holds " + std::to_string(rows) + " tickets" +
                    (checksum == 0 ? " (empty)" : ""));
    const double o = median(ours), f = median(floor);
    return {"a. open today's view", o, f, "ms", "<= 1.5x floor", o <= 1.5 * f};
}

Figure benchApply(Database &module, std::vector<std::string> &notes) {
    constexpr int count = 10000;
    sqlite3 *db = module.connection().handle();
    const std::string lo = ticketAtOffsetFromEnd(db, count - 1);
    const std::string hi = dayText(QDate::currentDate().addDays(1));

    Query query(module.transaction());
    query.setSql(viewSql);
    query.setUpdateSql(updateSql);
    query.setParam(QStringLiteral("lo"), Value(QString::fromStdString(lo)));
    query.setParam(QStringLiteral("hi"), Value(QString::fromStdString(hi)));

    std::vector<double> ours, floor;
    std::vector<double> edits;
    for (int r = 0; r < repetitions; ++r) {
        const QString remark = QStringLiteral("复核%1").arg(r);

        query.open();
        if (query.rowCount() != count)
            throw std::runtime_error("unexpected number of rows for the update test");
        const int field = query.requireField(QStringLiteral("备注"));
        auto start = SteadyClock::now();
        for (query.first(); !query.eof(); query.next()) {
            query.edit();
            query.setValue(field, Value(remark));
        }
        edits.push_back(msSince(start));
        start = SteadyClock::now();
        query.applyUpdates();
        module.transaction().commitRetaining();
        ours.push_back(msSince(start));
        query.close();

        // The same rows and the same statement on the bare API, committed the same way.
        std::vector<RawRow> rows = readRaw(db, lo, hi);
        const std::string rawRemark = utf8(QStringLiteral("复查%1").arg(r));
        for (RawRow &row : rows) {
            row[12].type = SQLITE_TEXT;
            row[12].text = rawRemark;
        }
        start = SteadyClock::now();
        writeRaw(db, rows);
        exec(db, "COMMIT");
        exec(db, "BEGIN");
        floor.push_back(msSince(start));
    }
    char line[128];
    std::snprintf(line, sizeof line,
                  "editing the 10,000 rows (edit, setValue, next; not in the figure): %.1f ms",
                  median(edits));
    notes.push_back(line);
    const double o = median(ours), f = median(floor);
    return {"b. apply 10,000 updates + commit", o, f, "ms", "<= 1.5x floor", o <= 1.5 * f};
}

std::vector<Figure> benchMemory(Database &module, std::vector<std::string> &notes) {
    constexpr int count = 100000;
    sqlite3 *db = module.connection().handle();
    const std::string lo = ticketAtOffsetFromEnd(db, count - 1);
    const std::string hi = dayText(QDate::currentDate().addDays(1));

    // Warm SQLite's page cache first so that it does not count for either side.
    readRaw(db, lo, hi);
    malloc_trim(0);

    long before = rssKiB();
    double floorMiB = 0;
    {
        std::vector<RawRow> rows = readRaw(db, lo, hi);
        floorMiB = double(rssKiB() - before) / 1024.0;
    }
    malloc_trim(0);

    Query query(module.transaction());
    query.setSql(viewSql);
    query.setParam(QStringLiteral("lo"), Value(QString::fromStdString(lo)));
    query.setParam(QStringLiteral("hi"), Value(QString::fromStdString(hi)));
    before = rssKiB();
    query.open();
    const double openMiB = double(rssKiB() - before) / 1024.0;
    if (query.rowCount() != count)
        throw std::runtime_error("unexpected number of rows for the memory test");

    // The load-time recomputation: every row's capitals rewritten from its net weight.
    const int net = query.requireField(QStringLiteral("净重"));
    const int capitals = query.requireField(QStringLiteral("大写"));
    const auto start = SteadyClock::now();
    for (query.first(); !query.eof(); query.next()) {
        query.edit();
        query.setValue(capitals, Value(daxie(query.text(net))));
    }
    const double walkMs = msSince(start);
    const double walkedMiB = double(rssKiB() - before) / 1024.0;
    char line[160];
    std::snprintf(line, sizeof line,
                  "recomputing 大写 over the 100,000 rows (edit, setValue, next): %.1f ms, "
                  "%d pending changes",
                  walkMs, query.pendingCount());
    notes.push_back(line);
    query.close();

    return {{"c. RSS, 100,000 tickets open", openMiB, floorMiB, "MiB", "<= 100 MB",
             openMiB * 1.048576 <= 100},
            {"c. RSS, after recompute walk", walkedMiB, floorMiB, "MiB", "<= 100 MB",
             walkedMiB * 1.048576 <= 100}};
}

Figure benchDaxie(std::vector<std::string> &notes) {
    // Net weights as the program forms them: tare minus gross, three decimals at most.
    std::mt19937_64 rng(7);
    std::vector<QString> texts;
    std::vector<std::string> plain;
    for (int i = 0; i < 100000; ++i) {
        qint64 kg;
        switch (i % 10) {
            case 0:
                kg = 0;  // a ticket with one weight missing
                break;
            case 1:
                kg = qint64(rng() % 60000);  // tare typed bigger than gross
                break;
            case 2:
                kg = -qint64(rng() % 60) * 1000;  // whole tonnes
                break;
            default:
                kg = -qint64(8000 + rng() % 40000);
        }
        texts.push_back(Value::formatDecimalUnits(kg * (Value::decimalScale / 1000)));
        plain.push_back(utf8(texts.back()));
    }

    constexpr int rounds = 20;
    const double conversions = double(rounds) * double(texts.size());
    std::size_t sink = 0;
    std::vector<double> ours, floor;
    for (int r = 0; r < repetitions; ++r) {
        auto start = SteadyClock::now();
        for (int k = 0; k < rounds; ++k)
            for (const QString &t : texts)
                sink += std::size_t(daxie(t).size());
        ours.push_back(msSince(start) * 1e6 / conversions);

        // The bare number conversions inside it: text to double, double to 15 digits.
        start = SteadyClock::now();
        char buffer[32];
        for (int k = 0; k < rounds; ++k)
            for (const std::string &t : plain) {
                double v = 0;
                std::from_chars(t.data() + (t[0] == '-'), t.data() + t.size(), v);
                const auto res = std::to_chars(buffer, buffer + sizeof buffer, v,
                                               std::chars_format::scientific, 14);
                sink += std::size_t(res.ptr - buffer);
            }
        floor.push_back(msSince(start) * 1e6 / conversions);
    }
    const double o = median(ours), f = median(floor);
    char line[160];
    std::snprintf(line, sizeof line,
                  "daxie: %.2f million conversions a second (floor: from_chars + to_chars "
                  "alone; checksum %zu)",
                  1000.0 / o, sink % 1000);
    notes.push_back(line);
    return {"d. one daxie conversion", o, f, "ns", "<= 1000 ns (>= 1 M/s)", o <= 1000.0};
}

// Answers the register's input box with a fixed text and keeps every message shown.
class BenchDialogs : public Dialogs {
public:
    explicit BenchDialogs(QString answer) : answer_(std::move(answer)) {}
    Answer messageBox(const QString &text, const QString &, MessageStyle) override {
        messages.append(text);
        return Answer::Ok;
    }
    std::optional<QString> inputBox(const QString &, const QString &, const QString &,
                                    bool) override {
        return answer_;
    }
    std::optional<DateRange> dateRangeBox(const QString &, const DateRange &) override {
        return std::nullopt;
    }
    void showMessage(const QString &text) override { messages.append(text); }
    void showError(const QString &text) override { messages.append(text); }

    QStringList messages;

private:
    QString answer_;
};

// The generated customers from this town bring about a tenth of the tickets.
const QString searchText = QStringLiteral("开封");

const char *const searchSql =
    "select 票号,客户,车号,品名,规格,毛重,毛重日期,皮重,皮重日期, 净重,过磅员,监磅员,备注,大写 "
    "from bangdan  where 客户 like ?";

// e: the register's customer search, with its recomputation of every row's capitals;
// f: the save that follows it. Each beside the bare API doing the same work.
std::vector<Figure> benchSearch(Database &module, std::vector<std::string> &notes, bool withSearch,
                                bool withSave) {
    sqlite3 *db = module.connection().handle();
    BenchDialogs dialogs(searchText);
    ::Clock clock;
    TicketRegister ticketRegister(module, dialogs, clock);
    Query &list = ticketRegister.tickets();
    const std::string pattern = utf8(u'%' + searchText + u'%');

    // Times the recomputation apart from the reading, for the notes.
    double recomputeMs = 0;
    {
        auto recompute = list.afterOpen;
        list.afterOpen = [recompute, &recomputeMs](Query &q) {
            const auto start = SteadyClock::now();
            recompute(q);
            recomputeMs = msSince(start);
        };
    }
    auto requireNoMessages = [&](const char *step) {
        if (!dialogs.messages.isEmpty())
            throw std::runtime_error(std::string(step) +
                                     " reported: " + utf8(dialogs.messages.join(u'\n')));
    };

    std::size_t sink = 0;
    // The floor of the search: every row stepped, every cell read, daxie of each net weight.
    auto floorSearch = [&](std::vector<QString> *capitals) {
        RawStatement s(db, searchSql);
        s.text(1, pattern);
        const int columns = sqlite3_column_count(s.stmt);
        int rows = 0;
        while (s.step()) {
            ++rows;
            sink += std::size_t(readEveryCell(s.stmt, columns) != 0);
            if (sqlite3_column_type(s.stmt, 9) != SQLITE_NULL) {
                const QString net = QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(s.stmt, 9)),
                    sqlite3_column_bytes(s.stmt, 9));
                const QString result = daxie(net);
                sink += std::size_t(result.size());
                if (capitals)
                    capitals->push_back(result);
            } else if (capitals) {
                capitals->push_back(QString());
            }
        }
        return rows;
    };

    // Once before measuring: both sides must find the same rows and compute the same
    // capitals, and those must be what the rows hold, so each save writes back equal values.
    list.close();
    ticketRegister.searchByCustomer();
    requireNoMessages("the search");
    const int matches = list.rowCount();
    int differStored = 0;  // rows whose stored capitals the opening rewrites
    {
        std::vector<QString> floorCapitals;
        if (floorSearch(&floorCapitals) != matches)
            throw std::runtime_error("the search and its floor found different rows");
        const int capitalsField = list.requireField(QStringLiteral("大写"));
        const std::vector<RawRow> stored = readRawRows(db, searchSql, {pattern});
        int differ = 0;
        for (int row = 0; row < matches; ++row) {
            const QString ours = list.valueAt(row, capitalsField).asText();
            differ += ours != floorCapitals[std::size_t(row)];
            differStored += utf8(ours) != stored[std::size_t(row)][13].text;
        }
        if (differ != 0)
            throw std::runtime_error(std::to_string(differ) +
                                     " rows got other capitals from the floor");
        notes.push_back("customer search \"" + utf8(searchText) + "\" finds " +
                        std::to_string(matches) + " of the tickets; " +
                        std::to_string(list.pendingCount()) + " pending changes after it; " +
                        std::to_string(differStored) + " recomputed 大写 differ from the stored");
    }

    std::vector<double> oursSearch, floorSearchMs, oursSave, floorSave, recompute, closing;
    for (int r = 0; r < repetitions; ++r) {
        auto start = SteadyClock::now();
        list.close();  // measured apart, so that e is the search alone
        closing.push_back(msSince(start));
        start = SteadyClock::now();
        ticketRegister.searchByCustomer();
        oursSearch.push_back(msSince(start));
        recompute.push_back(recomputeMs);
        requireNoMessages("the search");
        if (list.rowCount() != matches || list.pendingCount() > differStored)
            throw std::runtime_error("the search found another number of rows");
        if (withSave) {
            start = SteadyClock::now();
            ticketRegister.save();
            oursSave.push_back(msSince(start));
            requireNoMessages("the save");
            if (list.hasPendingChanges())
                throw std::runtime_error("the save left pending changes");
        }
        // The list stays open: the next search closes it, as it would in the program.

        if (withSearch) {
            start = SteadyClock::now();
            floorSearch(nullptr);
            floorSearchMs.push_back(msSince(start));
        }
        if (withSave) {
            // The rows as they stand, written back unchanged: the same values ours wrote.
            const std::vector<RawRow> rows = readRawRows(db, searchSql, {pattern});
            start = SteadyClock::now();
            writeRaw(db, rows);
            exec(db, "COMMIT");
            exec(db, "BEGIN");
            floorSave.push_back(msSince(start));
        }
    }

    std::vector<Figure> figures;
    char line[200];
    if (withSearch) {
        const double o = median(oursSearch), f = median(floorSearchMs);
        std::snprintf(line, sizeof line,
                      "of the search, the recomputation of 大写 (edit, daxie, setValue, next): "
                      "%.1f ms (checksum %zu)",
                      median(recompute), sink % 1000);
        notes.push_back(line);
        std::snprintf(line, sizeof line,
                      "closing the list found before (done by the next search; not in the "
                      "figure): %.1f ms",
                      median(closing));
        notes.push_back(line);
        figures.push_back(
            {"e. customer search, ~100,000 found", o, f, "ms", "<= 1.5x floor", o <= 1.5 * f});
    }
    if (withSave) {
        const double o = median(oursSave), f = median(floorSave);
        figures.push_back({"f. save after the search (all rows + commit)", o, f, "ms",
                           "<= 1.5x floor", o <= 1.5 * f});
    }
    return figures;
}

// g: the totals window's four tables over the last year (by customer, goods, plate and day),
// beside the bare API running the same statement.
Figure benchTotals(Database &module, std::vector<std::string> &notes) {
    sqlite3 *db = module.connection().handle();
    const QDate last = QDate::currentDate(), first = last.addDays(-364);
    const TicketKeyRange range = ticketKeyRange(first, last);
    const std::string lo = utf8(range.low), hi = utf8(range.high);
    const TotalsReader reader(module.connection());

    double checksum = 0;
    const std::string sql = utf8(TotalsReader::statementText());
    auto floorOnce = [&] {
        RawStatement s(db, sql.c_str());
        s.text(1, lo);
        s.text(2, hi);
        while (s.step())
            checksum += readEveryCell(s.stmt, 6);
    };
    qint64 tickets = 0;
    std::size_t groups = 0;
    auto oursOnce = [&] {
        const TotalsTables tables = reader.read(first, last);
        groups = tables.byCustomer.size() + tables.byGoods.size() + tables.byPlate.size() +
                 tables.byDay.size();
        tickets = totalOf(tables.byDay).tickets;
    };

    oursOnce();
    floorOnce();
    std::vector<double> ours, floor;
    for (int r = 0; r < repetitions; ++r) {
        auto start = SteadyClock::now();
        oursOnce();
        ours.push_back(msSince(start));
        start = SteadyClock::now();
        floorOnce();
        floor.push_back(msSince(start));
    }
    notes.push_back("totals over " + utf8(first.toString(Qt::ISODate)) + " to " +
                    utf8(last.toString(Qt::ISODate)) + ": " + std::to_string(tickets) +
                    " tickets in " + std::to_string(groups) + " groups of the four tables" +
                    (checksum == 0 ? " (empty)" : ""));
    const double o = median(ours), f = median(floor);
    return {"g. totals of a year, four groupings", o, f, "ms", "< 1000 ms", o < 1000};
}

// `only` picks one figure ("a" to "g"; "f" runs the search it needs but leaves out e's floor) for
// profiling; empty runs them all.
int run(const QString &path, const std::string &only) {
    if (!QFile::exists(path))
        throw std::runtime_error("no such file: " + utf8(path));
    // Work on a copy so that repeated runs start from the same data.
    const QString copy = path + QStringLiteral(".bench-copy");
    QFile::remove(copy);
    if (!QFile::copy(path, copy))
        throw std::runtime_error("cannot copy the database to " + utf8(copy));
    struct RemoveCopy {
        QString path;
        ~RemoveCopy() {
            QFile::remove(path);
            QFile::remove(path + QStringLiteral("-journal"));
        }
    } removeCopy{copy};

    std::vector<Figure> figures;
    std::vector<std::string> notes;
    {
        Database module;
        module.connection().setDatabaseName(copy);
        module.connection().open();
        module.transaction().start();

        if (only.empty() || only == "a")
            figures.push_back(benchOpen(module, notes));
        if (only.empty() || only == "b")
            figures.push_back(benchApply(module, notes));
        if (only.empty() || only == "c")
            for (const Figure &f : benchMemory(module, notes))
                figures.push_back(f);
        if (only.empty() || only == "e" || only == "f")
            for (const Figure &f : benchSearch(module, notes, only != "f", only != "e"))
                figures.push_back(f);
        if (only.empty() || only == "g")
            figures.push_back(benchTotals(module, notes));
        module.transaction().rollback();
    }
    if (only.empty() || only == "d")
        figures.push_back(benchDaxie(notes));

    std::printf(
        "\nMedian of %d repetitions; floor = bare SQLite C API on the same file and "
        "connection (memory: the same rows read into plain C++ strings and doubles).\n",
        repetitions);
    // d runs after the database is closed; the table lists the figures by letter.
    std::stable_sort(figures.begin(), figures.end(),
                     [](const Figure &x, const Figure &y) { return x.name[0] < y.name[0]; });
    printTable(figures);
    std::printf("\n");
    for (const std::string &n : notes)
        std::printf("- %s\n", n.c_str());
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: bangdan-bench generate FILE [--tickets N]\n"
                 "       bangdan-bench run FILE [--only a|b|c|d|e|f|g]\n");
    return 2;
}

}  // namespace

int main(int argc, char *argv[]) {
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    try {
        if (command == "generate") {
            long tickets = 1000000;
            if (argc == 5 && std::strcmp(argv[3], "--tickets") == 0)
                tickets = std::strtol(argv[4], nullptr, 10);
            else if (argc != 3)
                return usage();
            if (tickets <= 0)
                return usage();
            return generate(path, tickets);
        }
        if (command == "run" && argc == 3)
            return run(path, {});
        if (command == "run" && argc == 5 && std::strcmp(argv[3], "--only") == 0)
            return run(path, argv[4]);
        return usage();
    } catch (const Error &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}
