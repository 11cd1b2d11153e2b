#pragma once

#include <libpq-fe.h>

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/engine.h"
#include "data/value.h"

class Connection;
class PgEngine;

// What the PostgreSQL engine's files share: the server's type numbers, its results as owned
// handles, and the values in the server's text forms.
namespace pgdetail {

// Type numbers of the built-in types (pg_type.oid), fixed by the server.
enum : Oid {
    boolOid = 16,
    int8Oid = 20,
    int2Oid = 21,
    int4Oid = 23,
    textOid = 25,
    float4Oid = 700,
    float8Oid = 701,
    bpcharOid = 1042,
    varcharOid = 1043,
    dateOid = 1082,
    timestampOid = 1114,
    timestamptzOid = 1184,
    numericOid = 1700,
};

inline bool isIntegerType(Oid type) {
    return type == int8Oid || type == int2Oid || type == int4Oid;
}

inline bool isNumberType(Oid type) {
    return isIntegerType(type) || type == float4Oid || type == float8Oid || type == numericOid;
}

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Bound values as libpq takes them: text or NULL, with their lengths.
struct ParameterArrays {
    explicit ParameterArrays(const std::vector<std::optional<std::string>> &bound)
        : values(bound.size()), lengths(bound.size()) {
        for (std::size_t i = 0; i < bound.size(); ++i) {
            values[i] = bound[i] ? bound[i]->c_str() : nullptr;
            lengths[i] = bound[i] ? int(bound[i]->size()) : 0;
        }
    }
    std::vector<const char *> values;
    std::vector<int> lengths;
};

// Units of 1/10000 from the server's text of a number, exact where the text has at most four
// fraction digits.
std::optional<qint64> decimalUnitsOfText(std::string_view text);
// "YYYY-MM-DD[ HH:MM:SS[.fff…]]", the ISO form the connection asks for.
std::optional<qint64> dateTimeMsOfText(std::string_view text);
// A value in the text form the server reads for any column type; nothing for NULL.
std::optional<std::string> serverText(const Value &value);
// One row of COPY's text form: tab-separated fields, "\N" for NULL, and the characters that
// would end a field or a row escaped with a backslash.
void appendCopyRow(std::string &out, const std::vector<Value> &row);

// A statement of the engine: run at once, or sent into the engine's batch.
std::unique_ptr<EngineStatement> makeStatement(Connection &connection, PgEngine &engine,
                                               const QString &sql);

}  // namespace pgdetail
