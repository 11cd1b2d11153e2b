#include <cstdlib>
#include <string>

#include "data/pgdetail.h"
#include "data/pgengine.h"

using namespace pgdetail;

// The catalog lookups: a result column's table and column names, a table's key roles.

void PgEngine::loadRelations(const char *where, const char *value) const {
    // One round trip for the tables' names, their columns and their key roles: a list's first
    // opening asks about every column it shows.
    const QByteArray sql =
        QByteArrayLiteral(
            "SELECT c.oid, c.relname, a.attnum, a.attname, "
            "coalesce(a.attnum = ANY (i.indkey::int2[]), false), "
            "a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%', "
            "false) "
            "FROM pg_class c "
            "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
            "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
            "LEFT JOIN pg_attrdef d ON d.adrelid = c.oid AND d.adnum = a.attnum WHERE ") +
        where;
    const char *values[] = {value};
    Result result(execParams(sql.constData(), value ? 1 : 0, value ? values : nullptr, nullptr));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
        return;
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        const auto oid = unsigned(std::strtoul(PQgetvalue(result.get(), row, 0), nullptr, 10));
        const QString relation = QString::fromUtf8(PQgetvalue(result.get(), row, 1));
        const int attribute = std::atoi(PQgetvalue(result.get(), row, 2));
        const QString name = QString::fromUtf8(PQgetvalue(result.get(), row, 3));
        const bool key = PQgetvalue(result.get(), row, 4)[0] == 't';
        relations_.insert(oid, relation);
        attributes_.insert(attributeKey(oid, attribute), name);
        keys_.insert(relation + QChar(0) + name,
                     {key, key && PQgetvalue(result.get(), row, 5)[0] == 't'});
    }
}

void PgEngine::loadSchemaTables() const {
    // Read once as a session starts, as SQLite reads its schema: a list then opens in one
    // round trip, not two.
    loadRelations("c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p')",
                  nullptr);
    Result ctype(
        exec("SELECT datctype IN ('C', 'POSIX') FROM pg_database "
             "WHERE datname = current_database()"));
    if (PQresultStatus(ctype.get()) == PGRES_TUPLES_OK && PQntuples(ctype.get()) == 1)
        asciiWordsOnly_ = PQgetvalue(ctype.get(), 0, 0)[0] == 't';
}

void PgEngine::loadRelation(unsigned int oid) const {
    const std::string number = std::to_string(oid);
    loadRelations("c.oid = $1::oid", number.c_str());
    if (!relations_.contains(oid))
        relations_.insert(oid, QString());
}

QString PgEngine::relationName(unsigned int oid) const {
    if (!relations_.contains(oid))
        loadRelation(oid);
    return relations_.value(oid);
}

QString PgEngine::attributeName(unsigned int oid, int number) const {
    // A column added since the table was read (an upgrade while the program runs) is read anew.
    if (!relations_.contains(oid) || !attributes_.contains(attributeKey(oid, number)))
        loadRelation(oid);
    return attributes_.value(attributeKey(oid, number));
}

void PgEngine::columnKey(const QString &table, const QString &column, const QString &,
                         bool *primaryKey, bool *autoKey) const {
    const QString key = table + QChar(0) + column;
    auto it = keys_.constFind(key);
    if (it == keys_.cend()) {
        // The table's columns are read together, as a result's first column reads them.
        const QByteArray relation = quotedIdentifier(table).toUtf8();
        const char *values[] = {relation.constData()};
        Result result(execParams("SELECT to_regclass($1)::oid", 1, values, nullptr));
        if (PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) == 1 &&
            !PQgetisnull(result.get(), 0, 0))
            loadRelation(unsigned(std::strtoul(PQgetvalue(result.get(), 0, 0), nullptr, 10)));
        it = keys_.constFind(key);
        if (it == keys_.cend())
            it = keys_.insert(key, {false, false});
    }
    *primaryKey = it->first;
    *autoKey = it->second;
}
