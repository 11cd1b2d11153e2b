#include "data/pgsqltext.h"

#include <QList>
#include <algorithm>

namespace {

bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c.unicode() >= 0x80;
}

QString firstWord(const QString &sql) {
    qsizetype i = 0;
    while (i < sql.size() && (sql[i].isSpace() || sql[i] == u'('))
        ++i;
    qsizetype j = i;
    while (j < sql.size() && isNameChar(sql[j]))
        ++j;
    return sql.mid(i, j - i).toLower();
}

}  // namespace

bool pgStatementWrites(const QString &sql) {
    static const QStringList reads = {
        QStringLiteral("select"),  QStringLiteral("values"),   QStringLiteral("show"),
        QStringLiteral("explain"), QStringLiteral("table"),    QStringLiteral("with"),
        QStringLiteral("begin"),   QStringLiteral("start"),    QStringLiteral("commit"),
        QStringLiteral("end"),     QStringLiteral("rollback"), QStringLiteral("release"),
        QStringLiteral("set"),     QStringLiteral("listen"),   QStringLiteral("unlisten"),
    };
    return !reads.contains(firstWord(sql));
}

QString pgStatementText(const QString &sql, QStringList *names, QList<PgPatternSite> *sites) {
    QString out;
    out.reserve(sql.size() + 16);
    QStringList params;
    const qsizetype n = sql.size();
    bool likeOperand = false;  // inside the right operand of a LIKE
    // The last name written, and a LIKE on a column whose pattern may be one parameter.
    qsizetype nameAt = -1, nameEnd = -1;
    std::optional<PgPatternSite> site;
    auto useIndex = [&params](int index, const QString &name) {
        while (params.size() < index)
            params.append(QString());
        if (!name.isEmpty())
            params[index - 1] = name;
        return QStringLiteral("$%1").arg(index);
    };
    // After a literal or a parameter of a LIKE's pattern: the pattern ends unless "||" goes on.
    auto operandEnds = [&](qsizetype at) {
        if (!likeOperand)
            return;
        while (at < n && sql[at].isSpace())
            ++at;
        if (at + 1 < n && sql[at] == u'|' && sql[at + 1] == u'|')
            return;
        likeOperand = false;
        const bool ends =
            at >= n || sql[at] == u')' || sql[at] == u',' || sql[at] == u';' || isNameChar(sql[at]);
        qsizetype w = at;
        while (w < n && isNameChar(sql[w]))
            ++w;
        if (ends &&
            sql.mid(at, w - at).compare(QLatin1String("escape"), Qt::CaseInsensitive) != 0) {
            out += QStringLiteral(" ESCAPE ''");
            if (site && site->parameter > 0 && sites)
                sites->append(*site);
        }
        site.reset();
    };
    // A parameter written: the whole pattern when it comes first in the operand.
    auto patternParameter = [&](int index) {
        if (site && site->parameter == 0 && likeOperand &&
            out.mid(site->operatorAt + site->operatorLength).trimmed().isEmpty())
            site->parameter = index;
        else
            site.reset();
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const QChar next = i + 1 < n ? sql[i + 1] : QChar();
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += sql.mid(i, j + 1 - i);
            i = j + 1;
            if (c == u'\'')
                operandEnds(i);
            continue;
        }
        if (c == u'-' && next == u'-') {
            qsizetype j = sql.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            out += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'/' && next == u'*') {
            qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += sql.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u':' && next == u':') {
            out += QLatin1String("::");
            i += 2;
            continue;
        }
        if ((c == u':' || c == u'@' || c == u'$') && !next.isNull() && isNameChar(next)) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            const qsizetype known = params.indexOf(name);
            const int index = known >= 0 ? int(known) + 1 : int(params.size()) + 1;
            patternParameter(index);
            out += useIndex(index, name);
            i = j;
            operandEnds(i);
            continue;
        }
        if (c == u'?') {
            qsizetype j = i + 1;
            while (j < n && sql[j].isDigit())
                ++j;
            const int index =
                j > i + 1 ? sql.mid(i + 1, j - i - 1).toInt() : int(params.size()) + 1;
            patternParameter(index);
            out += useIndex(index, QString());
            i = j;
            operandEnds(i);
            continue;
        }
        if (isNameChar(c) && !c.isDigit()) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(sql[j]))
                ++j;
            const QString word = sql.mid(i, j - i);
            if (word.compare(QLatin1String("like"), Qt::CaseInsensitive) == 0) {
                site.reset();
                // A bare column right before it: nothing in between, no table or cast before
                // it, and not a keyword.
                const QString before = out.mid(nameAt, nameEnd - nameAt);
                if (nameEnd >= 0 && out.mid(nameEnd).trimmed().isEmpty() &&
                    (nameAt == 0 || out[nameAt - 1].isSpace() || out[nameAt - 1] == u'(') &&
                    before.compare(QLatin1String("not"), Qt::CaseInsensitive) != 0 &&
                    before.compare(QLatin1String("end"), Qt::CaseInsensitive) != 0)
                    site = PgPatternSite{nameAt, nameEnd - nameAt, out.size(), 5, 0};
                out += QLatin1String("ILIKE");
                likeOperand = true;
            } else {
                nameAt = out.size();
                out += word;
                nameEnd = out.size();
                likeOperand = false;  // a column or an expression: its escape stays as it is
            }
            i = j;
            continue;
        }
        if (c == u'|' && next == u'|') {
            site.reset();
            out += QLatin1String("||");
            i += 2;
            continue;
        }
        // Any other pattern (in parentheses, a number, a call) keeps the server's own escape.
        if (!c.isSpace()) {
            likeOperand = false;
            site.reset();
            nameEnd = -1;
        }
        out += c;
        ++i;
    }
    if (names)
        *names = params;
    return out;
}

namespace {

// A word character as pg_trgm takes it (letters and digits; ASCII only in the C locale).
bool isTrigramWordChar(char32_t c, bool asciiWordsOnly) {
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    return !asciiWordsOnly && QChar::isLetterOrNumber(c);
}

}  // namespace

PgPatternForm pgPatternForm(QStringView pattern, bool asciiWordsOnly) {
    PgPatternForm form;
    const QList<uint> chars = pattern.toUcs4();
    form.caseless = std::all_of(chars.cbegin(), chars.cend(), [](uint c) {
        return QChar::toLower(char32_t(c)) == c && QChar::toUpper(char32_t(c)) == c &&
               QChar::toTitleCase(char32_t(c)) == c;
    });
    // pg_trgm reads "\" as an escape whatever the operator's ESCAPE says, so its trigrams of
    // such a pattern may not be the ones the match needs: the table is read instead.
    if (pattern.contains(u'\\'))
        return form;
    // Each run of word characters gives its trigrams, padded with blanks (two before, one
    // after) where a literal character or the pattern's edge, not a wildcard, bounds it.
    const auto isWildcard = [](uint c) { return c == u'%' || c == u'_'; };
    qsizetype i = 0;
    const qsizetype n = chars.size();
    while (i < n) {
        if (!isTrigramWordChar(char32_t(chars[i]), asciiWordsOnly)) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && isTrigramWordChar(char32_t(chars[i]), asciiWordsOnly))
            ++i;
        const qsizetype padded = (i - start) +
                                 (start == 0 || !isWildcard(chars[start - 1]) ? 2 : 0) +
                                 (i == n || !isWildcard(chars[i]) ? 1 : 0);
        if (padded >= 3) {
            form.indexable = true;
            break;
        }
    }
    return form;
}

QString pgPatternText(const QString &text, const QList<PgPatternSite> &sites,
                      const std::vector<std::optional<std::string>> &values, bool asciiWordsOnly) {
    QString out = text;
    // From the last site back, so that the earlier positions still hold.
    for (auto it = sites.crbegin(); it != sites.crend(); ++it) {
        const std::size_t index = std::size_t(it->parameter - 1);
        if (index >= values.size() || !values[index])
            continue;  // NULL matches nothing either way
        const PgPatternForm form =
            pgPatternForm(QString::fromStdString(*values[index]), asciiWordsOnly);
        if (form.caseless)
            out.replace(it->operatorAt, it->operatorLength, QStringLiteral("LIKE"));
        if (form.indexable)
            continue;
        // The same values, through an expression the trigram index does not cover. LIKE
        // matches alike in every deterministic collation, so a collation of its own does it
        // at no cost; ILIKE folds case by the column's collation, which must stay.
        if (form.caseless) {
            out.insert(it->columnAt + it->columnLength, QStringLiteral(" COLLATE \"POSIX\""));
        } else {
            out.insert(it->columnAt + it->columnLength, QStringLiteral(" || '')"));
            out.insert(it->columnAt, u'(');
        }
    }
    return out;
}
