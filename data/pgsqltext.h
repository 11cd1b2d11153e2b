#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// The program's statement text in PostgreSQL's form: ":name", "?" and "?N" parameters become
// "$N" (a name used twice is one parameter), and LIKE matches as SQLite's does: ASCII letters
// without regard to case (ILIKE, in the database's C collation), "%" and "_" as wildcards and
// "\" as an ordinary character (ESCAPE ''). `names` receives each parameter's name by number
// (empty for a "?").
//
// Where the left operand of a LIKE is a column and its pattern one parameter, `sites` receives
// where the column and the operator stand in the text, so that each run can write the match in
// the fastest form its pattern allows (pgPatternText).
struct PgPatternSite {
    qsizetype columnAt = 0, columnLength = 0;      // the column's name in the text
    qsizetype operatorAt = 0, operatorLength = 0;  // "ILIKE" in the text
    int parameter = 0;                             // the pattern's "$N", from 1
};
QString pgStatementText(const QString &sql, QStringList *names,
                        QList<PgPatternSite> *sites = nullptr);

// How a LIKE pattern (ESCAPE '') is best matched on the server, the result unchanged:
struct PgPatternForm {
    // No character with a case: LIKE finds exactly what ILIKE finds, without folding each value.
    bool caseless = false;
    // The column's trigram index can narrow the search: the pattern holds at least one trigram
    // as pg_trgm extracts them. Otherwise the index hands over every row, to be checked one by
    // one, and reading the table is faster.
    bool indexable = false;
};
// `asciiWordsOnly`: the database's LC_CTYPE is C, where pg_trgm takes only ASCII letters and
// digits as word characters.
PgPatternForm pgPatternForm(QStringView pattern, bool asciiWordsOnly);
// The statement's text for its bound patterns: `text` as pgStatementText wrote it.
QString pgPatternText(const QString &text, const QList<PgPatternSite> &sites,
                      const std::vector<std::optional<std::string>> &values, bool asciiWordsOnly);
// True for a statement that may write, which needs the transaction.
bool pgStatementWrites(const QString &sql);
