/*
 * Sums the tickets of a range of days into four tables in a single pass. The dates become a
 * half-open range of ticket numbers, each row found is added once to each of four maps, and the
 * maps are then flattened into rows in key order. Weights stay whole decimal units throughout, so
 * the sums carry no rounding error of their own.
 */
#include "core/stats/totalsreader.h"

#include <map>
#include <string>
#include <string_view>

#include "core/export/tableexport.h"
#include "data/connection.h"
#include "data/errors.h"
#include "data/statement.h"

namespace {

// A table's groups while they are summed, by their UTF-8 key, in the database's own order.
using Groups = std::map<std::string, TotalsRow, std::less<>>;

// The lookup works on the view itself (std::less<> allows it), so a std::string is built only for
// a group's first ticket. An incomplete ticket is counted but adds no weight.
void add(Groups &groups, std::string_view key, bool complete, qint64 netUnits) {
    auto it = groups.find(key);
    if (it == groups.end())
        it = groups.emplace(std::string(key), TotalsRow{}).first;
    TotalsRow &row = it->second;
    ++row.tickets;
    if (complete) {
        ++row.complete;
        row.netUnits += netUnits;
    }
}

// The key lives only in the map while summing; TotalsRow::key is filled here.
std::vector<TotalsRow> rowsOf(const Groups &groups) {
    std::vector<TotalsRow> rows;
    rows.reserve(groups.size());
    for (const auto &[key, sum] : groups) {
        rows.push_back(sum);
        rows.back().key = QString::fromUtf8(key.data(), qsizetype(key.size()));
    }
    return rows;
}

}  // namespace

QString groupingTitle(TotalsGrouping grouping) {
    switch (grouping) {
        case TotalsGrouping::Customer:
            return QStringLiteral("客户");
        case TotalsGrouping::Goods:
            return QStringLiteral("品名");
        case TotalsGrouping::Plate:
            return QStringLiteral("车号");
        case TotalsGrouping::Day:
            return QStringLiteral("日期");
    }
    return {};
}

// Ticket numbers compare as text, so the upper end is the day after the last: 2024-02-28 to
// 2024-02-29 gives "20240228" and "20240301", and whatever follows "20240229" in a number still
// sorts below the end.
TicketKeyRange ticketKeyRange(const QDate &first, const QDate &last) {
    const QString format = QStringLiteral("yyyyMMdd");
    return {first.toString(format), last.addDays(1).toString(format)};
}

// Pass the rows of one grouping only: each table holds every ticket of the range, so two together
// would count them twice. The result's key stays empty.
TotalsRow totalOf(const std::vector<TotalsRow> &rows) {
    TotalsRow total;
    for (const TotalsRow &row : rows) {
        total.tickets += row.tickets;
        total.complete += row.complete;
        total.netUnits += row.netUnits;
    }
    return total;
}

QString totalsSummary(const TotalsRow &total) {
    return QStringLiteral("共 %1 张，完成 %2 张，净重合计 %3 吨")
        .arg(total.tickets)
        .arg(total.complete)
        .arg(exportText(total.net(), ColumnKind::Weight));
}

const std::vector<TotalsRow> &TotalsTables::operator[](TotalsGrouping grouping) const {
    switch (grouping) {
        case TotalsGrouping::Customer:
            return byCustomer;
        case TotalsGrouping::Goods:
            return byGoods;
        case TotalsGrouping::Plate:
            return byPlate;
        case TotalsGrouping::Day:
            break;
    }
    return byDay;
}

// `read` takes the columns by position, so their order here must match its indexes 0 to 5.
// Rounding comes before the cast because a cast may just cut: 1228.9999 must become 1229, not
// 1228.
QString TotalsReader::statementText() {
    // Net weights are summed as whole decimal units, so that a year of tickets adds up exactly.
    return QStringLiteral(
               "select \"票号\", \"客户\", \"品名\", \"车号\", "
               "\"毛重\" is not null and \"皮重\" is not null, "
               "cast(round(\"净重\" * %1) as integer) "
               "from bangdan where \"票号\" >= ?1 and \"票号\" < ?2")
        .arg(Value::decimalScale);
}

TotalsTables TotalsReader::read(const QDate &first, const QDate &last) const {
    // An invalid date would format as an empty text and spoil the key range, so it is refused
    // along with a reversed one.
    if (!first.isValid() || !last.isValid() || first > last)
        throw Error(QStringLiteral("起始日期不能晚于结束日期。"));
    // One pass over the range: four grouped statements would each look every ticket up again.
    Statement statement(connection_, statementText());
    const TicketKeyRange range = ticketKeyRange(first, last);
    statement.bind(1, Value(range.low));
    statement.bind(2, Value(range.high));
    Groups customers, goods, plates, days;
    while (statement.step()) {
        const bool complete = statement.value(4, FieldKind::Integer).asInteger() != 0;
        const qint64 net = complete ? statement.value(5, FieldKind::Integer).asInteger() : 0;
        // A customer, goods or plate never typed groups with an empty one.
        const auto text = [&statement](int column) {
            return statement.textOrNull(column).value_or(std::string_view());
        };
        // The number's first eight characters are its day, in the form TotalsRow::day() parses.
        add(days, text(0).substr(0, 8), complete, net);
        add(customers, text(1), complete, net);
        add(goods, text(2), complete, net);
        add(plates, text(3), complete, net);
    }
    // Must follow the member order of TotalsTables; all four have the same type, so a swap would
    // compile unnoticed.
    return {rowsOf(customers), rowsOf(goods), rowsOf(plates), rowsOf(days)};
}
