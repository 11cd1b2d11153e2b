#include "core/backup/tabledefinition.h"

#include <QSet>
#include <QStringList>
#include <algorithm>

namespace backupfile {

namespace {

struct Token {
    QString form;     // comparable: names and keywords in ASCII lower case, unquoted
    QString value;    // a name's own text, unquoted
    qsizetype begin;  // where it stands in the statement
    qsizetype end;
    bool isName = false;  // a keyword or a name, bare or quoted
};

// The engine takes every character beyond ASCII as part of a name.
bool startsName(QChar c) {
    return c.unicode() >= 0x80 || c.isLetter() || c == u'_';
}

bool continuesName(QChar c) {
    return startsName(c) || c.isDigit() || c == u'$';
}

QString foldedAscii(QString text) {
    for (QChar &c : text)
        if (c.unicode() < 0x80)
            c = c.toLower();
    return text;
}

// A name that a bare word could not spell keeps its quotes, so that "a b" never reads as two
// words.
QString nameForm(const QString &name) {
    const QString folded = foldedAscii(name);
    bool bare = !folded.isEmpty() && startsName(folded.front());
    for (QChar c : folded)
        bare = bare && continuesName(c);
    if (bare)
        return folded;
    QString quoted = folded;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The end of the quoted text that starts at `at` with `open`, closed by `close` (doubled
// inside, where `close` is a quote); -1 when it never ends.
qsizetype quotedEnd(const QString &sql, qsizetype at, QChar close) {
    for (qsizetype i = at + 1; i < sql.size(); ++i) {
        if (sql[i] != close)
            continue;
        if (close != u']' && i + 1 < sql.size() && sql[i + 1] == close) {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

QString unquoted(const QString &text) {
    const QChar close = text.front() == u'[' ? QChar(u']') : text.front();
    QString inner = text.mid(1, text.size() - 2);
    if (close != u']')
        inner.replace(QString(2, close), QString(close));
    return inner;
}

// The statement as the engine's tokenizer splits it; none when a quote or comment is left open.
std::optional<std::vector<Token>> tokensOf(const QString &sql) {
    static const QStringList pairs{
        QStringLiteral("||"), QStringLiteral("<="), QStringLiteral(">="),
        QStringLiteral("<>"), QStringLiteral("!="), QStringLiteral("=="),
        QStringLiteral("<<"), QStringLiteral(">>"), QStringLiteral("->")};
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype size = sql.size();
    while (i < size) {
        const QChar c = sql[i];
        const QChar next = i + 1 < size ? sql[i + 1] : QChar();
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && next == u'-') {
            const qsizetype line = sql.indexOf(u'\n', i);
            i = line < 0 ? size : line + 1;
        } else if (c == u'/' && next == u'*') {
            const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (close < 0)
                return std::nullopt;
            i = close + 2;
        } else if (c == u'\'' || ((c == u'x' || c == u'X') && next == u'\'')) {
            const qsizetype start = c == u'\'' ? i : i + 1;
            const qsizetype end = quotedEnd(sql, start, u'\'');
            if (end < 0)
                return std::nullopt;
            const QString text = sql.mid(i, end - i);
            // A blob's hex digits mean the same in either case; a string keeps its own.
            tokens.push_back({c == u'\'' ? text : foldedAscii(text), {}, i, end});
            i = end;
        } else if (c == u'"' || c == u'`' || c == u'[') {
            const qsizetype end = quotedEnd(sql, i, c == u'[' ? QChar(u']') : c);
            if (end < 0)
                return std::nullopt;
            const QString name = unquoted(sql.mid(i, end - i));
            tokens.push_back({nameForm(name), name, i, end, true});
            i = end;
        } else if (c.isDigit() || (c == u'.' && next.isDigit())) {
            qsizetype end = i + 1;
            while (end < size &&
                   (sql[end].isLetterOrNumber() || sql[end] == u'.' || sql[end] == u'_' ||
                    ((sql[end] == u'+' || sql[end] == u'-') &&
                     (sql[end - 1] == u'e' || sql[end - 1] == u'E'))))
                ++end;
            tokens.push_back({foldedAscii(sql.mid(i, end - i)), {}, i, end});
            i = end;
        } else if (startsName(c)) {
            qsizetype end = i + 1;
            while (end < size && continuesName(sql[end]))
                ++end;
            const QString name = sql.mid(i, end - i);
            tokens.push_back({nameForm(name), name, i, end, true});
            i = end;
        } else {
            const qsizetype length = pairs.contains(sql.mid(i, 2)) ? 2 : 1;
            tokens.push_back({sql.mid(i, length), {}, i, i + length});
            i += length;
        }
    }
    return tokens;
}

using Tokens = std::vector<Token>;
using Span = std::pair<qsizetype, qsizetype>;  // [first, last) of a token list

bool isWord(const Tokens &tokens, qsizetype at, QLatin1StringView word) {
    return at >= 0 && at < qsizetype(tokens.size()) && tokens[at].isName && tokens[at].form == word;
}

// The items between the brackets that open at `open`, split at their top-level commas, and
// the index after the closing bracket; none when the bracket never closes.
std::optional<std::pair<std::vector<Span>, qsizetype>> bracketedItems(const Tokens &tokens,
                                                                      qsizetype open) {
    std::vector<Span> items;
    int depth = 0;
    qsizetype start = open + 1;
    for (qsizetype i = open; i < qsizetype(tokens.size()); ++i) {
        const QString &form = tokens[i].form;
        if (tokens[i].isName)
            continue;
        if (form == u"(") {
            ++depth;
        } else if (form == u")") {
            if (--depth == 0) {
                items.push_back({start, i});
                return std::pair{items, i + 1};
            }
        } else if (form == u"," && depth == 1) {
            items.push_back({start, i});
            start = i + 1;
        }
    }
    return std::nullopt;
}

QString formOf(const Tokens &tokens, Span span) {
    QStringList forms;
    for (qsizetype i = span.first; i < span.second; ++i)
        forms << tokens[i].form;
    return forms.join(u' ');
}

QString textOf(const QString &sql, const Tokens &tokens, Span span) {
    if (span.first >= span.second)
        return {};
    const qsizetype begin = tokens[span.first].begin;
    return sql.mid(begin, tokens[span.second - 1].end - begin).simplified();
}

// A constraint of either kind, its own name ("CONSTRAINT x") left out of the comparable form
// and the engine's default reaction to a conflict ("ON CONFLICT ABORT") taken as unsaid.
Clause clauseOf(const QString &sql, const Tokens &tokens, Span span) {
    Span compared = span;
    if (isWord(tokens, compared.first, QLatin1StringView("constraint")))
        compared.first = std::min(compared.first + 2, compared.second);
    QString form = formOf(tokens, compared);
    const QLatin1StringView abort(" on conflict abort");
    if (form.endsWith(abort))
        form.chop(abort.size());
    return {form, textOf(sql, tokens, span)};
}

// Where a column's constraint starts: a keyword that begins one, unless it continues the
// clause before it (NOT NULL, ON DELETE SET NULL, SET DEFAULT, NOT DEFERRABLE, ALWAYS AS).
bool startsColumnConstraint(const Tokens &tokens, qsizetype at) {
    static const QSet<QString> starters{
        QStringLiteral("constraint"), QStringLiteral("primary"), QStringLiteral("not"),
        QStringLiteral("null"),       QStringLiteral("unique"),  QStringLiteral("check"),
        QStringLiteral("default"),    QStringLiteral("collate"), QStringLiteral("references"),
        QStringLiteral("generated"),  QStringLiteral("as")};
    const Token &token = tokens[at];
    if (!token.isName || !starters.contains(token.form))
        return false;
    if (token.form == u"not" && isWord(tokens, at + 1, QLatin1StringView("deferrable")))
        return false;
    if (token.form == u"null" && isWord(tokens, at - 1, QLatin1StringView("not")))
        return false;
    if ((token.form == u"null" || token.form == u"default") &&
        isWord(tokens, at - 1, QLatin1StringView("set")))
        return false;
    if (token.form == u"as" && isWord(tokens, at - 1, QLatin1StringView("always")))
        return false;
    // The name of a constraint or a collation may be any word.
    return !isWord(tokens, at - 1, QLatin1StringView("constraint")) &&
           !isWord(tokens, at - 1, QLatin1StringView("collate"));
}

std::optional<ColumnDefinition> columnOf(const QString &sql, const Tokens &tokens, Span span) {
    if (span.first >= span.second)
        return std::nullopt;
    const Token &name = tokens[span.first];
    if (!name.isName && !name.form.startsWith(u'\''))
        return std::nullopt;
    ColumnDefinition column;
    column.name = name.isName ? name.value : unquoted(name.form);
    // The type runs to the first constraint; each constraint to the next one at the top level.
    std::vector<qsizetype> starts;
    int depth = 0;
    for (qsizetype i = span.first + 1; i < span.second; ++i) {
        if (tokens[i].form == u"(" && !tokens[i].isName)
            ++depth;
        else if (tokens[i].form == u")" && !tokens[i].isName)
            --depth;
        else if (depth == 0 && startsColumnConstraint(tokens, i))
            starts.push_back(i);
    }
    starts.push_back(span.second);
    const Span type{span.first + 1, starts.front()};
    column.type = formOf(tokens, type);
    column.typeText = textOf(sql, tokens, type);
    for (std::size_t s = 0; s + 1 < starts.size(); ++s) {
        // "CONSTRAINT x" names the constraint that follows it.
        if (isWord(tokens, starts[s], QLatin1StringView("constraint")) &&
            starts[s + 1] - starts[s] <= 2 && s + 2 < starts.size()) {
            const Clause named = clauseOf(sql, tokens, {starts[s], starts[s + 2]});
            column.constraints.push_back(named);
            ++s;
            continue;
        }
        const Clause clause = clauseOf(sql, tokens, {starts[s], starts[s + 1]});
        // NULL allows what a column allows anyway.
        if (clause.form == u"null" || clause.form.startsWith(QLatin1StringView("null on conflict")))
            continue;
        column.constraints.push_back(clause);
    }
    return column;
}

bool isTableConstraint(const Tokens &tokens, qsizetype at) {
    for (const char *word : {"constraint", "primary", "unique", "check", "foreign"})
        if (isWord(tokens, at, QLatin1StringView(word)))
            return true;
    return false;
}

}  // namespace

std::optional<TableDefinition> readTableDefinition(const QString &sql) {
    const std::optional<Tokens> read = tokensOf(sql);
    if (!read)
        return std::nullopt;
    const Tokens &tokens = *read;
    qsizetype at = 0;
    if (!isWord(tokens, at++, QLatin1StringView("create")))
        return std::nullopt;
    if (isWord(tokens, at, QLatin1StringView("temp")) ||
        isWord(tokens, at, QLatin1StringView("temporary")))
        ++at;
    if (!isWord(tokens, at++, QLatin1StringView("table")))
        return std::nullopt;
    if (isWord(tokens, at, QLatin1StringView("if")))
        at += 3;
    // The table's name, perhaps with its schema's before it.
    ++at;
    if (at < qsizetype(tokens.size()) && tokens[at].form == u".")
        at += 2;
    if (at >= qsizetype(tokens.size()) || tokens[at].form != u"(" || tokens[at].isName)
        return std::nullopt;
    const auto items = bracketedItems(tokens, at);
    if (!items)
        return std::nullopt;

    TableDefinition table;
    for (const Span &item : items->first) {
        if (item.first >= item.second)
            return std::nullopt;
        if (isTableConstraint(tokens, item.first)) {
            table.constraints.push_back(clauseOf(sql, tokens, item));
            continue;
        }
        // Constraints come after every column.
        if (!table.constraints.empty())
            return std::nullopt;
        const std::optional<ColumnDefinition> column = columnOf(sql, tokens, item);
        if (!column)
            return std::nullopt;
        table.columns.push_back(*column);
    }
    qsizetype start = items->second;
    for (qsizetype i = start; i <= qsizetype(tokens.size()); ++i) {
        if (i < qsizetype(tokens.size()) && tokens[i].form != u"," && tokens[i].form != u";")
            continue;
        if (i > start)
            table.options.push_back(clauseOf(sql, tokens, {start, i}));
        start = i + 1;
    }
    return table;
}

QString comparableForm(const QString &sql) {
    const std::optional<Tokens> tokens = tokensOf(sql);
    return tokens ? formOf(*tokens, {0, qsizetype(tokens->size())}) : QString();
}

}  // namespace backupfile
