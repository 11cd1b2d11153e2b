#include "data/pgsqltext.h"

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

QString pgStatementText(const QString &sql, QStringList *names) {
    QString out;
    out.reserve(sql.size() + 16);
    QStringList params;
    const qsizetype n = sql.size();
    bool likeOperand = false;  // inside the right operand of a LIKE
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
        if (ends && sql.mid(at, w - at).compare(QLatin1String("escape"), Qt::CaseInsensitive) != 0)
            out += QStringLiteral(" ESCAPE ''");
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
            out += useIndex(known >= 0 ? int(known) + 1 : int(params.size()) + 1, name);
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
                out += QLatin1String("ILIKE");
                likeOperand = true;
            } else {
                out += word;
                likeOperand = false;  // a column or an expression: its escape stays as it is
            }
            i = j;
            continue;
        }
        if (c == u'|' && next == u'|') {
            out += QLatin1String("||");
            i += 2;
            continue;
        }
        // Any other pattern (in parentheses, a number, a call) keeps the server's own escape.
        if (!c.isSpace())
            likeOperand = false;
        out += c;
        ++i;
    }
    if (names)
        *names = params;
    return out;
}
