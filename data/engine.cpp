/*
 * Chooses the engine by a case-sensitive URI prefix, any other name meaning SQLite, and converts
 * stored text.
 */
#include "data/engine.h"

#include "data/errors.h"
#include "data/pgengine.h"
#include "data/sqliteengine.h"

bool isServerDatabase(const QString &databaseName) {
    return databaseName.startsWith(QLatin1String("postgresql://")) ||
           databaseName.startsWith(QLatin1String("postgres://"));
}

std::unique_ptr<Engine> makeEngine(const QString &databaseName) {
    if (isServerDatabase(databaseName))
        return std::make_unique<PgEngine>();
    return std::make_unique<SqliteEngine>();
}

Value valueOfStoredText(const Value &text, FieldKind kind) {
    FieldDef def;
    def.kind = kind;
    try {
        Value converted = def.valueFromText(text.asText());
        if (!converted.isNull())
            return converted;
    } catch (const ConversionError &) {
    }
    // Empty text converts to null and malformed text throws; both end here, so "abc" in an Integer
    // column stays "abc".
    return text;
}
