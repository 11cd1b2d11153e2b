#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "data/errors.h"
#include "data/value.h"

// Writes a table (a ticket list, a totals table) to a spreadsheet file for the office.

// How a column's values are written.
enum class ColumnKind {
    Text,
    Weight,    // tonnes, three decimals
    DateTime,  // a real date-time, to the second
    Date,      // a real date
    Integer,
};

enum class ExportFormat { Xlsx, Csv };

// The rows to write, handed over one cell at a time so that a long list is never copied.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual qint64 rowCount() const = 0;
    // The cell in the forms the data layer holds: a decimal or real for a weight, a date-time
    // value for a date-time, text (or a number) otherwise. A null cell is left empty.
    virtual Value cell(qint64 row, int column) const = 0;
};

// A row source over a function, for callers that already hold their rows.
class FunctionRowSource : public RowSource {
public:
    FunctionRowSource(qint64 rows, std::function<Value(qint64 row, int column)> cell)
        : rows_(rows), cell_(std::move(cell)) {}
    qint64 rowCount() const override { return rows_; }
    Value cell(qint64 row, int column) const override { return cell_(row, column); }

private:
    qint64 rows_;
    std::function<Value(qint64, int)> cell_;
};

// Told how many rows are written out of how many; returning false cancels the export.
using ExportProgress = std::function<bool(qint64 done, qint64 total)>;

// An export that could not be written; the text is for the operator.
class ExportError : public Error {
public:
    using Error::Error;
};

// What an export had to change to write what is stored: invalid UTF-8 (from an old file or
// another tool) replaced by U+FFFD, NUL characters left out, texts longer than the format
// allows cut at its limit.
struct ExportNotes {
    qint64 replacedCharacters = 0;
    qint64 droppedNuls = 0;
    // The first cell of each row whose text was cut (a ticket's number).
    QStringList cutRows;
    int cutLimit = 0;  // characters a cell keeps
};

// The most characters a cell of an .xlsx file holds.
constexpr int xlsxCellLimit = 32767;

// The format a file name asks for: ".csv" gives Csv, anything else Xlsx.
ExportFormat exportFormatOf(const QString &path);

// Writes one header row of `titles` and then every row of `rows` to `path`, replacing a file
// already there only once the new one is whole. The file is written under a temporary name in
// the same folder and renamed at the end, so a cancelled or failed export leaves neither a half
// file nor the temporary one. Numbers the program cannot compute with are written as their
// stored text; a CSV text cell that a spreadsheet would take for a formula (starting with
// "=", "+", "-", "@", tab or CR) gets a leading "'". What had to change is told in `notes`.
// Returns false when `progress` cancelled; throws ExportError when the file cannot be written.
bool exportTable(const QString &path, ExportFormat format, const QStringList &titles,
                 const std::vector<ColumnKind> &kinds, const RowSource &rows,
                 const ExportProgress &progress = {}, ExportNotes *notes = nullptr);

// The message that closes an export: where the file went, and what had to change in it.
QString exportSummary(const QString &path, const ExportNotes &notes);

// The text a CSV file holds for a cell (weights with three decimals, date-times as
// "yyyy-MM-dd hh:mm:ss"), unquoted.
QString exportText(const Value &value, ColumnKind kind);
