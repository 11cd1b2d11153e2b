#include "core/stats/totalsreader.h"

#include <map>
#include <string>
#include <string_view>

#include "core/export/tableexport.h"
#include "data/connection.h"
#include "data/errors.h"
#include "data/field.h"
#include "data/statement.h"

namespace {

// A table's groups while they are summed, by their UTF-8 key, in the database's own order.
using Groups = std::map<std::string, TotalsRow, std::less<>>;

void add(Groups &groups, std::string_view key, bool complete, const Value &net) {
    auto it = groups.find(key);
    if (it == groups.end())
        it = groups.emplace(std::string(key), TotalsRow{}).first;
    it->second.addTicket(complete, net);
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

void TotalsRow::addTicket(bool isComplete, const Value &storedNet) {
    ++tickets;
    if (!isComplete)
        return;
    ++complete;
    // The net weight as the ticket's own rules compute with it: what they refuse is left out,
    // and the sum is checked, so that a wild stored value never wraps it.
    static const FieldDef netField = [] {
        FieldDef field;
        field.name = QStringLiteral("净重");
        field.kind = FieldKind::Decimal;
        return field;
    }();
    qint64 units = 0;
    try {
        units = netField.decimalUnitsOf(storedNet);
    } catch (const ConversionError &) {
        ++outOfRange;
        return;
    }
    if (qint64 sum = 0; __builtin_add_overflow(netUnits, units, &sum))
        ++outOfRange;
    else
        netUnits = sum;
}

void TotalsRow::addTotals(const TotalsRow &other) {
    tickets += other.tickets;
    complete += other.complete;
    outOfRange += other.outOfRange;
    // A group's sum that does not fit leaves all its net weights out, and says how many.
    if (qint64 sum = 0; __builtin_add_overflow(netUnits, other.netUnits, &sum))
        outOfRange += other.complete - other.outOfRange;
    else
        netUnits = sum;
}

TotalsRow totalOf(const std::vector<TotalsRow> &rows) {
    TotalsRow total;
    for (const TotalsRow &row : rows)
        total.addTotals(row);
    return total;
}

QString outOfRangeText(qint64 count) {
    return QStringLiteral("%1 张净重超出范围，未计入").arg(count);
}

QString totalsSummary(const TotalsRow &total) {
    QString text = QStringLiteral("共 %1 张，完成 %2 张，净重合计 %3 吨")
                       .arg(total.tickets)
                       .arg(total.complete)
                       .arg(exportText(total.net(), ColumnKind::Weight));
    if (total.outOfRange > 0)
        text += u'，' + outOfRangeText(total.outOfRange);
    return text;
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

QString TotalsReader::statementText() {
    // Net weights are read as the program's decimals and summed here as whole decimal units,
    // so that a year of tickets adds up exactly and a stored value beyond them is seen as one
    // (cast in the statement, it would saturate in a file and overflow on a server). Whether a
    // ticket is complete comes as 1 or 0: a server's boolean would read as a text.
    return QStringLiteral(
        "select \"票号\", \"客户\", \"品名\", \"车号\", "
        "case when \"毛重\" is not null and \"皮重\" is not null then 1 else 0 end, \"净重\" "
        "from bangdan where \"票号\" >= ?1 and \"票号\" < ?2");
}

TotalsTables TotalsReader::read(const QDate &first, const QDate &last) const {
    if (!first.isValid() || !last.isValid() || first > last)
        throw Error(QStringLiteral("起始日期不能晚于结束日期。"));
    // One pass over the range: four grouped statements would each look every ticket up again.
    Statement statement(connection_, statementText());
    const TicketKeyRange range = ticketKeyRange(first, last);
    statement.bind(1, Value(range.low));
    statement.bind(2, Value(range.high));
    Groups customers, goods, plates, days;
    TotalsRow total;
    while (statement.step()) {
        const bool complete = statement.value(4, FieldKind::Integer).asInteger() != 0;
        const Value net = complete ? statement.value(5, FieldKind::Decimal) : Value();
        total.addTicket(complete, net);
        // A customer, goods or plate never typed groups with an empty one.
        const auto text = [&statement](int column) {
            return statement.textOrNull(column).value_or(std::string_view());
        };
        add(days, text(0).substr(0, 8), complete, net);
        add(customers, text(1), complete, net);
        add(goods, text(2), complete, net);
        add(plates, text(3), complete, net);
    }
    return {rowsOf(customers), rowsOf(goods), rowsOf(plates), rowsOf(days), total};
}
