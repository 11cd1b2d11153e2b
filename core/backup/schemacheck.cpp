#include "core/backup/schemacheck.h"

#include <QHash>
#include <QStringList>

#include "core/backup/backup.h"
#include "core/register/searchhelpers.h"
#include "core/register/weighlog.h"
#include "core/schema.h"
#include "core/sitesettings.h"
#include "data/sqlitefile.h"

namespace backupfile {

namespace {

struct Column {
    QString name;
    bool required = false;  // NOT NULL without a default: every insert must name it
};

struct SchemaObject {
    QString type;
    QString sql;
    std::vector<Column> columns;  // tables only
};

// The objects of a file by name; the engine compares names without regard to ASCII case.
using Schema = QHash<QString, SchemaObject>;

QString key(const QString &name) {
    QString folded = name;
    for (QChar &c : folded)
        if (c.unicode() < 128)
            c = c.toLower();
    return folded;
}

Schema readSchema(SqliteFile &db) {
    Schema schema;
    {
        SqliteRows objects(db, "SELECT type, name, coalesce(sql, '') FROM sqlite_master");
        while (objects.next())
            schema.insert(key(objects.text(1)),
                          {objects.text(0), objects.text(2).simplified(), {}});
    }
    for (auto it = schema.begin(); it != schema.end(); ++it) {
        if (it->type != QLatin1String("table"))
            continue;
        SqliteRows columns(db,
                           "SELECT name, \"notnull\" AND dflt_value IS NULL AND pk = 0 "
                           "FROM pragma_table_info(?1)");
        columns.bind(1, it.key());
        while (columns.next())
            it->columns.push_back({columns.text(0), columns.integer(1) != 0});
    }
    return schema;
}

// What the program itself makes on a new file: the four tables, the weighing log, the site's
// settings and the search helpers, read back from an empty database made by the same
// statements. A backup without a table added later is an older file, which start-up brings up
// to date; one that has the table must have what the program reads of it.
const Schema &programSchema() {
    static const Schema schema = [] {
        SqliteFile db(QStringLiteral(":memory:"), SqliteFile::Access::Create);
        db.execute(schemaSql().toUtf8());
        db.execute(weighlog::tableSql().toUtf8());
        db.execute(sitesettings::tableSql().toUtf8());
        for (const QString &column : searchhelpers::columns())
            db.execute(searchhelpers::makeSql(column).toUtf8());
        return readSchema(db);
    }();
    return schema;
}

// Columns an older file lacks and the program works without (the scale settings kept later).
bool isOptionalColumn(const QString &table, const QString &column) {
    return table == QLatin1String("tongxun") &&
           (column == QStringLiteral("允差") || column == QStringLiteral("下限") ||
            column == QStringLiteral("自动打印"));
}

bool hasColumn(const SchemaObject &table, const QString &name) {
    for (const Column &column : table.columns)
        if (key(column.name) == key(name))
            return true;
    return false;
}

QString joined(QStringList names) {
    names.sort();
    return names.join(QStringLiteral("、"));
}

}  // namespace

void requireProgramSchema(SqliteFile &backup, const QString &name) {
    const Schema found = readSchema(backup);
    const Schema &own = programSchema();

    QStringList missingTables;
    for (const char *table : {"bangdan", "xinxi", "tongxun", "yonghu"}) {
        const auto it = found.find(QString::fromLatin1(table));
        if (it == found.end() || it->type != QLatin1String("table"))
            missingTables << QString::fromLatin1(table);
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

    SqliteRows users(backup, "SELECT count(*) FROM yonghu");
    if (!users.next() || users.integer(0) == 0)
        throw BackupError(
            QStringLiteral("“%1”中没有任何用户，恢复后将无法登录，不能用来恢复").arg(name));
}

}  // namespace backupfile
