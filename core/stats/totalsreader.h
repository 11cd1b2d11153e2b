#pragma once

#include <QDate>
#include <QString>
#include <vector>

#include "data/value.h"

class Connection;

// Totals of the tickets of a range of days, for the office: how many tickets, how many complete
// (both weights taken) and their net tonnage, by customer, goods, plate or day.

enum class TotalsGrouping { Customer, Goods, Plate, Day };

// The column title of a grouping: "客户", "品名", "车号", "日期".
QString groupingTitle(TotalsGrouping grouping);

struct TotalsRow {
    QString key;          // the customer, goods or plate ("" for none); a day as "yyyyMMdd"
    qint64 tickets = 0;   // every ticket of the group
    qint64 complete = 0;  // those with both weights
    qint64 netUnits = 0;  // the sum of 净重 of the complete ones, in Value's decimal units
    // Complete ones whose stored 净重 is not in the sum: no number the program computes with
    // (FieldDef::decimalUnitsOf), as an old, restored or edited file may hold, or one that
    // would carry the sum beyond 64 bits.
    qint64 outOfRange = 0;

    // Counts one ticket: with both weights or not, and its stored 净重.
    void addTicket(bool isComplete, const Value &storedNet);
    // Adds the totals of another group.
    void addTotals(const TotalsRow &other);

    Value net() const { return Value::decimalUnits(netUnits); }
    // The day of a row grouped by day.
    QDate day() const { return QDate::fromString(key, QStringLiteral("yyyyMMdd")); }
};

// The tickets of the days `first` to `last`, as a range of the ticket number's key:
// 票号 >= low and 票号 < high. The key's index finds them without reading the table.
struct TicketKeyRange {
    QString low;
    QString high;
};
TicketKeyRange ticketKeyRange(const QDate &first, const QDate &last);

// The sum of a grouping's rows: the totals of the whole range (TotalsTables::total, summed
// ticket by ticket, is what the window shows).
TotalsRow totalOf(const std::vector<TotalsRow> &rows);

// "K 张净重超出范围，未计入": what a sum leaves out (TotalsRow::outOfRange).
QString outOfRangeText(qint64 count);

// The line that sums up totals: "共 N 张，完成 M 张，净重合计 X 吨", followed by
// "，K 张净重超出范围，未计入" when some complete tickets' net weights are not in the sum.
QString totalsSummary(const TotalsRow &total);

// The four tables of a range: by customer, goods, plate and day, each ordered by its key.
struct TotalsTables {
    std::vector<TotalsRow> byCustomer, byGoods, byPlate, byDay;
    TotalsRow total;  // every ticket of the range
    const std::vector<TotalsRow> &operator[](TotalsGrouping grouping) const;
};

// Reads totals with a statement of its own on the program's connection. It only reads: the
// register's held rows and pending changes are not touched, and the statement is finished
// before `read` returns.
class TotalsReader {
public:
    explicit TotalsReader(Connection &connection) : connection_(connection) {}

    // All four tables from one pass over the range's tickets. Throws Error for a first day
    // after the last, and DatabaseError when the database cannot be read.
    TotalsTables read(const QDate &first, const QDate &last) const;

    // The statement it reads with; its two parameters are the key range's ends.
    static QString statementText();

private:
    Connection &connection_;
};
