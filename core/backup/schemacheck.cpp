#include "core/backup/schemacheck.h"

#include <QHash>
#include <QStringList>
#include <optional>

#include "core/backup/backup.h"
#include "core/backup/tabledefinition.h"
#include "core/register/searchhelpers.h"
#include "core/tables.h"
#include "data/sqlitefile.h"

namespace backupfile {

namespace {

struct Column {
    QString name;
    bool required = false;  // NOT NULL without a default: every insert must name it
    // What the engine's pragma says of it, in comparable forms.
    QString type;
    bool notNull = false;
    QString defaultValue;
    int primaryKey = 0;
    int hidden = 0;  // generated columns are hidden
};

struct Index {
    QString name;
    QString origin;  // "c" made by CREATE INDEX, "u" for UNIQUE, "pk" for the primary key
    bool unique = false;
    bool partial = false;
    QString keys;               // each key column with its order and collation
    bool plainColumns = false;  // only columns, in collations every engine build has
};

struct SchemaObject {
    QString type;
    QString sql;  // simplified
    // Tables only.
    std::vector<Column> columns;
    std::optional<TableDefinition> definition;
    std::vector<Index> indexes;
    qint64 foreignKeys = 0;
};

// The objects of a file by name; the engine compares names without regard to ASCII case.
using Schema = QHash<QString, SchemaObject>;

// Folds ASCII letters alone: "BangDan" and "BANGDAN" both give "bangdan", while Chinese names come
// out unchanged. Lookups in a Schema need a name folded this way.
QString key(const QString &name) {
    QString folded = name;
    for (QChar &c : folded)
        if (c.unicode() < 128)
            c = c.toLower();
    return folded;
}

std::vector<Column> columnsOf(SqliteFile &db, const QString &table) {
    std::vector<Column> columns;
    SqliteRows read(db,
                    "SELECT name, \"notnull\" AND dflt_value IS NULL AND pk = 0 AND hidden = 0, "
                    "type, \"notnull\", coalesce(dflt_value, ''), pk, hidden "
                    "FROM pragma_table_xinfo(?1)");
    read.bind(1, table);
    while (read.next())
        columns.push_back({read.text(0), read.integer(1) != 0, comparableForm(read.text(2)),
                           read.integer(3) != 0, comparableForm(read.text(4)), int(read.integer(5)),
                           int(read.integer(6))});
    return columns;
}

std::vector<Index> indexesOf(SqliteFile &db, const QString &table) {
    std::vector<Index> indexes;
    {
        SqliteRows list(db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1)");
        list.bind(1, table);
        while (list.next())
            indexes.push_back(
                {list.text(0), list.text(2), list.integer(1) != 0, list.integer(3) != 0, {}, true});
    }
    for (Index &index : indexes) {
        SqliteRows keys(db,
                        "SELECT cid, coalesce(name, ''), \"desc\", upper(coalesce(coll, '')) "
                        "FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno");
        keys.bind(1, index.name);
        QStringList parts;
        while (keys.next()) {
            const QString collation = keys.text(3);
            // An expression may fail on a value a save stores; a collation the program's engine
            // lacks fails every save.
            index.plainColumns =
                index.plainColumns && keys.integer(0) >= 0 &&
                (collation == QLatin1String("BINARY") || collation == QLatin1String("NOCASE") ||
                 collation == QLatin1String("RTRIM"));
            parts << QStringLiteral("%1 %2 %3")
                         .arg(keys.integer(0) >= 0 ? key(keys.text(1)) : QStringLiteral("(expr)"),
                              collation, keys.integer(2) != 0 ? "desc" : "asc");
        }
        index.keys = parts.join(u',');
    }
    return indexes;
}

Schema readSchema(SqliteFile &db) {
    Schema schema;
    {
        SqliteRows objects(db, "SELECT type, name, coalesce(sql, '') FROM sqlite_master");
        while (objects.next()) {
            SchemaObject object;
            object.type = objects.text(0);
            object.sql = objects.text(2).simplified();
            if (object.type == QLatin1String("table"))
                object.definition = readTableDefinition(objects.text(2));
            schema.insert(key(objects.text(1)), object);
        }
    }
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (it->type != QLatin1String("table"))
            continue;
        // A virtual table's module may be one this engine lacks, which fails every pragma.
        if (comparableForm(it->sql).startsWith(QLatin1StringView("create virtual table")))
            continue;
        it->columns = columnsOf(db, it.key());
        it->indexes = indexesOf(db, it.key());
        SqliteRows foreignKeys(db, "SELECT count(*) FROM pragma_foreign_key_list(?1)");
        foreignKeys.bind(1, it.key());
        it->foreignKeys = foreignKeys.next() ? foreignKeys.integer(0) : 0;
    }
    return schema;
}

// What the program itself makes on a new file: its tables (core/tables.h) and the search
// helpers, read back from an empty database made by the same statements. A backup without a
// table added later is an older file, which start-up brings up to date; one that has the table
// must have what the program reads of it.
const Schema &programSchema() {
    static const Schema schema = [] {
        SqliteFile db(QStringLiteral(":memory:"), SqliteFile::Access::Create);
        db.execute(tables::sqliteSql().toUtf8());
        for (const QString &column : searchhelpers::columns())
            db.execute(searchhelpers::makeSql(column).toUtf8());
        return readSchema(db);
    }();
    return schema;
}

// The program's own description of a file's column; none for a column or table it never made.
const tables::Column *describedColumn(const QString &table, const QString &column) {
    for (const tables::Table &described : tables::all()) {
        if (key(described.name) != key(table))
            continue;
        for (const tables::Column &c : described.columns)
            if (!c.serverOnly && key(c.name) == key(column))
                return &c;
    }
    return nullptr;
}

// Columns an older file lacks and the program works without (the scale settings kept later).
bool isOptionalColumn(const QString &table, const QString &column) {
    const tables::Column *described = describedColumn(table, column);
    return described && described->laterInFiles;
}

// The declared type, in comparable form, that files of earlier versions give the column (a
// narrower text): none when they declared what the program declares now.
QString formerTypeOf(const QString &table, const QString &column) {
    const tables::Column *described = describedColumn(table, column);
    if (!described || described->fileLengthBefore == 0)
        return {};
    return comparableForm(tables::sqliteType(*described, described->fileLengthBefore));
}

// The column's declared type is the program's own, now or as an earlier version made it.
bool sameType(const QString &table, const QString &column, const QString &type,
              const QString &ownType) {
    if (type == ownType)
        return true;
    const QString former = formerTypeOf(table, column);
    return !former.isEmpty() && type == former;
}

// Both names are folded here because Column keeps the spelling of its own file.
bool hasColumn(const SchemaObject &table, const QString &name) {
    for (const Column &column : table.columns)
        if (key(column.name) == key(name))
            return true;
    return false;
}

// QHash gives its entries in no fixed order; sorting keeps the message the same for the same file.
QString joined(QStringList names) {
    names.sort();
    return names.join(QStringLiteral("、"));
}

const Column *columnNamed(const SchemaObject &table, const QString &name) {
    for (const Column &column : table.columns)
        if (key(column.name) == key(name))
            return &column;
    return nullptr;
}

const ColumnDefinition *definedColumn(const TableDefinition &table, const QString &name) {
    for (const ColumnDefinition &column : table.columns)
        if (key(column.name) == key(name))
            return &column;
    return nullptr;
}

// A constraint as it is compared and as it is shown: a column's with the column's name.
struct NamedClause {
    QString form;
    QString text;
};

// The constraints of a table that decide what a save may store: the table's own, and those of
// each column the program knows. A column the program does not know may have a default (it
// never writes the column) and nothing else.
std::vector<NamedClause> constraintsOf(const TableDefinition &table, const TableDefinition &own) {
    std::vector<NamedClause> clauses;
    for (const Clause &clause : table.constraints)
        clauses.push_back({clause.form, clause.text});
    for (const ColumnDefinition &column : table.columns) {
        const bool known = definedColumn(own, column.name) != nullptr;
        for (const Clause &clause : column.constraints) {
            if (!known && clause.form.startsWith(QLatin1StringView("default ")))
                continue;
            clauses.push_back(
                {key(column.name) + u'\x1f' + clause.form, column.name + u' ' + clause.text});
        }
    }
    return clauses;
}

// The texts of the clauses of `clauses` that `other` does not have, each as often as it is
// missing there.
QStringList unmatched(const std::vector<NamedClause> &clauses,
                      const std::vector<NamedClause> &other) {
    QHash<QString, int> available;
    for (const NamedClause &clause : other)
        ++available[clause.form];
    QStringList texts;
    for (const NamedClause &clause : clauses) {
        if (available.value(clause.form) > 0)
            --available[clause.form];
        else
            texts << clause.text;
    }
    return texts;
}

std::vector<NamedClause> optionsOf(const TableDefinition &table) {
    std::vector<NamedClause> options;
    for (const Clause &option : table.options)
        options.push_back({option.form, option.text.toUpper()});
    return options;
}

// How the table's definition differs from the program's own, in its columns' types and in
// every constraint and option; each problem names the clause as the file writes it.
QStringList definitionProblems(const QString &table, const TableDefinition &found,
                               const TableDefinition &own) {
    QStringList problems;
    const auto report = [&](const QString &what, const QStringList &clauses) {
        if (!clauses.isEmpty())
            problems << QStringLiteral("数据表 %1 %2：%3")
                            .arg(table, what, clauses.join(QStringLiteral("、")));
    };
    for (const ColumnDefinition &column : found.columns) {
        const ColumnDefinition *ownColumn = definedColumn(own, column.name);
        if (ownColumn && !sameType(table, column.name, column.type, ownColumn->type))
            problems << QStringLiteral("数据表 %1 的列 %2 的类型是 %3，本程序建立的是 %4")
                            .arg(table, column.name,
                                 column.typeText.isEmpty() ? QStringLiteral("（无）")
                                                           : column.typeText,
                                 ownColumn->typeText);
    }
    const std::vector<NamedClause> foundClauses = constraintsOf(found, own);
    const std::vector<NamedClause> ownClauses = constraintsOf(own, own);
    report(QStringLiteral("有本程序不建立的约束"), unmatched(foundClauses, ownClauses));
    report(QStringLiteral("缺少本程序建立的约束"), unmatched(ownClauses, foundClauses));
    report(QStringLiteral("有本程序不建立的表选项"), unmatched(optionsOf(found), optionsOf(own)));
    report(QStringLiteral("缺少本程序建立的表选项"), unmatched(optionsOf(own), optionsOf(found)));
    return problems;
}

QString indexForm(const Index &index) {
    return QStringLiteral("%1|%2|%3|%4")
        .arg(index.origin)
        .arg(index.unique)
        .arg(index.partial)
        .arg(index.keys);
}

// What the engine itself says of the table, beside its definition's text: the columns'
// types, NOT NULL, defaults, keys and generated columns, the foreign keys and the indexes that
// its constraints make. Told only where the definition showed nothing.
QStringList engineProblems(const QString &table, const SchemaObject &found,
                           const SchemaObject &own) {
    QStringList problems;
    for (const Column &column : found.columns) {
        const Column *ownColumn = columnNamed(own, column.name);
        const bool same = ownColumn
                              ? sameType(table, column.name, column.type, ownColumn->type) &&
                                    column.notNull == ownColumn->notNull &&
                                    column.defaultValue == ownColumn->defaultValue &&
                                    column.primaryKey == ownColumn->primaryKey &&
                                    column.hidden == ownColumn->hidden
                              : !column.notNull && column.primaryKey == 0 && column.hidden == 0;
        if (!same)
            problems
                << QStringLiteral("数据表 %1 的列 %2 与本程序建立的不同").arg(table, column.name);
    }
    if (found.foreignKeys != own.foreignKeys)
        problems << QStringLiteral("数据表 %1 有本程序不建立的外键").arg(table);
    QStringList foundKeys, ownKeys;
    for (const Index &index : found.indexes)
        if (index.origin != QLatin1String("c"))
            foundKeys << indexForm(index);
    for (const Index &index : own.indexes)
        if (index.origin != QLatin1String("c"))
            ownKeys << indexForm(index);
    foundKeys.sort();
    ownKeys.sort();
    if (foundKeys != ownKeys)
        problems << QStringLiteral("数据表 %1 的主键或唯一约束与本程序建立的不同").arg(table);
    return problems;
}

// An index made apart from the table only makes some reads faster, unless it is UNIQUE (a save
// of a second equal value fails), partial or on an expression (either may fail on a value a
// save stores), or in a collation the engine may lack.
QStringList indexProblems(const QString &table, const SchemaObject &found, const Schema &schema) {
    QStringList refused;
    for (const Index &index : found.indexes) {
        if (index.origin != QLatin1String("c") ||
            (!index.unique && !index.partial && index.plainColumns))
            continue;
        refused << schema.value(key(index.name)).sql;
    }
    if (refused.isEmpty())
        return {};
    return {QStringLiteral("数据表 %1 有本程序不建立的索引：%2")
                .arg(table, refused.join(QStringLiteral("、")))};
}

// Everything in which a table of the program differs from what the program makes.
QStringList tableProblems(const QString &table, const SchemaObject &found, const SchemaObject &own,
                          const Schema &schema) {
    if (!found.definition || !own.definition)
        return {QStringLiteral("数据表 %1 不是本程序建立的普通数据表").arg(table)};
    QStringList problems = definitionProblems(table, *found.definition, *own.definition);
    if (problems.isEmpty())
        problems = engineProblems(table, found, own);
    return problems + indexProblems(table, found, schema);
}

}  // namespace

void requireProgramSchema(SqliteFile &backup, const QString &name) {
    const Schema found = readSchema(backup);
    const Schema &own = programSchema();

    // The tables every file of the program has had from the first.
    QStringList missingTables;
    for (const tables::Table &table : tables::all()) {
        if (table.laterInFiles)
            continue;
        const auto it = found.find(key(table.name));
        if (it == found.end() || it->type != QLatin1String("table"))
            missingTables << table.name;
    }
    if (!missingTables.isEmpty())
        throw BackupError(QStringLiteral("“%1”缺少数据表 %2，不是本程序的数据库，不能用来恢复")
                              .arg(name, joined(missingTables)));

    QStringList missingColumns, requiredColumns, triggers, views;
    for (auto it = found.begin(); it != found.end(); ++it) {
        const auto ownIt = own.find(it.key());
        if (it->type == QLatin1String("view")) {
            views << it.key();
        } else if (it->type == QLatin1String("trigger")) {
            // Only the program's own helpers, exactly as it makes them.
            if (ownIt == own.end() || ownIt->type != it->type || ownIt->sql != it->sql)
                triggers << it.key();
        } else if (it->type == QLatin1String("table")) {
            for (const Column &column : it->columns)
                if (column.required && (ownIt == own.end() || !hasColumn(*ownIt, column.name)))
                    requiredColumns << it.key() + u'.' + column.name;
            if (ownIt == own.end() || ownIt->type != it->type)
                continue;
            for (const Column &column : ownIt->columns)
                if (!hasColumn(*it, column.name) && !isOptionalColumn(it.key(), column.name))
                    missingColumns << it.key() + u'.' + column.name;
        }
    }
    if (!triggers.isEmpty())
        throw BackupError(QStringLiteral("备份含有本程序不建立的触发器：%1。“%2”不能用来恢复")
                              .arg(joined(triggers), name));
    if (!views.isEmpty())
        throw BackupError(QStringLiteral("备份含有本程序不建立的视图：%1。“%2”不能用来恢复")
                              .arg(joined(views), name));
    if (!missingColumns.isEmpty())
        throw BackupError(QStringLiteral("“%1”的数据表缺少列 %2，不是本程序的数据库，不能用来恢复")
                              .arg(name, joined(missingColumns)));
    if (!requiredColumns.isEmpty())
        throw BackupError(
            QStringLiteral("“%1”的数据表有本程序不填写的必填列 %2，恢复后将无法保存，不能用来恢复")
                .arg(name, joined(requiredColumns)));

    QStringList tables = found.keys();
    tables.sort();
    QStringList definitions;
    for (const QString &table : tables) {
        const SchemaObject &object = found[table];
        const auto ownIt = own.find(table);
        if (object.type == QLatin1String("table") && ownIt != own.end() &&
            ownIt->type == object.type)
            definitions << tableProblems(table, object, *ownIt, found);
    }
    if (!definitions.isEmpty()) {
        throw BackupError(QStringLiteral("“%1”的%2，不能用来恢复")
                              .arg(name, definitions.join(QStringLiteral("；"))));
    }

    SqliteRows users(backup, "SELECT count(*) FROM yonghu");
    if (!users.next() || users.integer(0) == 0)
        throw BackupError(
            QStringLiteral("“%1”中没有任何用户，恢复后将无法登录，不能用来恢复").arg(name));
}

}  // namespace backupfile
