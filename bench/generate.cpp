// A database of generated tickets for the bench: a few hundred customers with their own trucks
// and goods, tickets spread over five and a half years up to today.

#include "bench/generate.h"

#include <QDate>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/child.h"
#include "bench/rawsqlite.h"
#include "core/register/netweight.h"
#include "core/schema.h"
#include "data/value.h"

namespace {

constexpr qint64 msPerDay = 86400000;
// Moments are counted in milliseconds from this day's midnight: 1 January 1900 is day 2, or
// 172800000.
const QDate epoch1899(1899, 12, 30);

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
    // The set drops repeated names, so the loop runs until 200 different ones exist; the lists
    // allow 20 × 24 × 10 = 4800.
    std::set<std::string> customers;
    while (customers.size() < 200)
        customers.insert(std::string(places[rng() % std::size(places)]) +
                         words[rng() % std::size(words)] + kinds[rng() % std::size(kinds)]);
    p.customers.assign(customers.begin(), customers.end());
    // The set is in sorted order; shuffling keeps a customer's place, and with it the share of the
    // tickets, from following the spelling.
    std::shuffle(p.customers.begin(), p.customers.end(), rng);

    const char letters[] = "ABCDEFGHJKLMNPQRSU";
    std::set<std::string> plates;
    while (plates.size() < 3000) {
        std::string plate = "豫";
        plate += letters[rng() % (sizeof letters - 1)];
        // After 豫 and a letter come five characters: digits, but in about one plate of four the
        // second is a letter. sizeof counts the closing NUL, hence the - 1.
        for (int i = 0; i < 5; ++i)
            plate += char(i == 1 && rng() % 4 == 0 ? letters[rng() % (sizeof letters - 1)]
                                                   : '0' + rng() % 10);
        plates.insert(plate);
    }
    p.plates.assign(plates.begin(), plates.end());
    std::shuffle(p.plates.begin(), p.plates.end(), rng);

    p.goods = {"煤炭", "砂石", "水泥", "钢材", "粮食", "石子", "石灰", "玉米"};
    // One list per entry of goods, in the same order: the goods index picks the list.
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

// Writes `tickets` tickets over the `days` days from `first`, in one transaction; returns how
// many.
long writeTickets(const QString &path, long tickets, const QDate &first, long days) {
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
            // 净重 and its capitals by the register's own rule.
            const qint64 netUnits = netWeightUnits(grossKg * (Value::decimalScale / 1000),
                                                   tareKg * (Value::decimalScale / 1000));
            const qint64 grossAt = dayMs + t + 60000 + qint64(rng() % 540000);
            const qint64 tareAt = grossAt + 600000 + qint64(rng() % 4800000);
            const std::string capitals = utf8(capitalsOf(Value::decimalUnits(netUnits)).asText());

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
            check(raw.db,
                  sqlite3_bind_double(st, 13, double(netUnits) / double(Value::decimalScale)));
            insert.text(14, capitals);
            insert.step();
            check(raw.db, sqlite3_reset(st));
            ++written;
        }
    }
    exec(raw.db, "COMMIT");
    return written;
}

}  // namespace

int generate(const QString &path, long tickets) {
    const auto start = std::chrono::steady_clock::now();
    createDatabase(path);
    // The tickets go in as into a file from before the search helpers, which the program then
    // makes at its start as it does for such a file: in one pass over the stored tickets rather
    // than one index update per insert.
    dropHelpers(path);
    const QDate today = QDate::currentDate();
    const QDate first = today.addMonths(-66);
    const long days = first.daysTo(today) + 1;
    const long written = writeTickets(path, tickets, first, days);
    prepareLikeTheProgram(path);
    std::printf("%ld tickets over %ld days (%s to %s) written to %s in %.1f s\n", written, days,
                qPrintable(first.toString(Qt::ISODate)), qPrintable(today.toString(Qt::ISODate)),
                qPrintable(path),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
