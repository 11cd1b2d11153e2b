#include "core/site/sitemove.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <optional>

#include "core/register/stationnotices.h"
#include "core/schema.h"
#include "core/site/serverschema.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/pgengine.h"
#include "data/statement.h"

namespace sitemove {

namespace {

using serverschema::Column;
using serverschema::Table;

// Rows read and compared a page at a time, so that a register of a million tickets is never
// held whole.
constexpr int pageRows = 5000;
// Differences listed before a check gives up.
constexpr int listedDifferences = 50;

QString quotedList(const QStringList &names) {
    QStringList quoted;
    for (const QString &name : names)
        quoted << quotedIdentifier(name);
    return quoted.join(QStringLiteral(", "));
}

QString shown(const QString &text) {
    return u'"' + (text.size() > 40 ? text.left(40) + QStringLiteral("…") : text) + u'"';
}

// The table's columns that are to be copied, as the schema orders them.
struct Columns {
    std::vector<Column> copied;
    QStringList extra;  // in the file, unknown to the server
    QStringList names() const {
        QStringList out;
        for (const Column &column : copied)
            out << column.name;
        return out;
    }
};

// The table's columns in the file; nothing when the file has no such table.
std::optional<Columns> fileColumns(Connection &file, const Table &table) {
    Statement info(file, QStringLiteral("PRAGMA table_info(%1)").arg(quotedIdentifier(table.name)));
    QStringList present;
    while (info.step())
        present << info.value(1, FieldKind::Text).asText();
    if (present.isEmpty())
        return std::nullopt;
    Columns columns;
    for (const Column &column : table.columns) {
        const auto found = std::find_if(present.begin(), present.end(), [&](const QString &name) {
            return name.compare(column.name, Qt::CaseInsensitive) == 0;
        });
        if (found == present.end())
            continue;
        columns.copied.push_back(column);
        present.erase(found);
    }
    columns.extra = present;
    return columns;
}

// A stored number's fraction beyond what the server keeps: 4 digits of a decimal, the
// millisecond of a date-time (counted in `units`). A number stored as REAL carries a rounding
// error of its own far below either, which is no fraction.
bool finerThan(double units) {
    return std::fabs(units - std::nearbyint(units)) > std::max(1e-6, std::fabs(units) * 1e-12);
}

bool dateTimeFinerThanMs(double stored) {
    // The forms SQLite files hold: a Julian day number, or days since 1899-12-30.
    constexpr double julianOf1899 = 2415018.5;
    const double days = stored > 1721059.5 ? stored - julianOf1899 : stored;
    // A Julian day of these years is exact to about 0.04 ms as a REAL: a tenth of a
    // millisecond is a fraction the file really holds.
    const double ms = days * 86400000.0;
    return std::fabs(ms - std::nearbyint(ms)) > 0.1;
}

// What the server would do wrong with one stored value; empty when it takes it as it is.
// `real` is the value as a REAL, for a number stored as one.
QString problemOf(const Column &column, bool key, const QString &storage, const QString &stored,
                  const Value &value, double real) {
    if (storage == u"null")
        return key ? QStringLiteral("为空，服务器的主键不收空值") : QString();
    if (key && storage == u"text" && value.isText() && value.asText().isEmpty())
        return QStringLiteral("是空文本，不能作为主键");
    if (storage == u"blob")
        return QStringLiteral("是二进制数据，不是%1")
            .arg(column.kind == Column::Kind::Text ? QStringLiteral("文本")
                                                   : QStringLiteral("数值或日期"));
    switch (column.kind) {
        case Column::Kind::Text: {
            const std::string_view bytes = value.utf8();
            const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
            if (text.toUtf8() != QByteArrayView(bytes.data(), qsizetype(bytes.size())))
                return QStringLiteral("不是有效的 UTF-8 文本");
            if (text.contains(QChar(0)))
                return QStringLiteral("含有 NUL 字符");
            const qsizetype length = text.toUcs4().size();
            if (length > column.length)
                return QStringLiteral("文本长 %1 字，服务器上此列只容 %2 字：%3")
                    .arg(length)
                    .arg(column.length)
                    .arg(shown(text));
            return {};
        }
        case Column::Kind::Integer:
            // A fraction stored in an integer column: the program reads it cut off, and the
            // server would keep only that.
            if (storage == u"real")
                return QStringLiteral("数值 %1 不是整数").arg(stored);
            if (value.type() == Value::Type::Integer)
                return {};
            if (value.isText())
                return QStringLiteral("文本 %1 在整数列中").arg(shown(value.asText()));
            return QStringLiteral("数值 %1 不是整数").arg(value.asText());
        case Column::Kind::Decimal:
            if (value.isText())
                return QStringLiteral("文本 %1 在数值列中").arg(shown(value.asText()));
            // Kept to four fraction digits on the server: a longer one would be rounded, and
            // the check, reading both at that precision, would not see it.
            if (storage == u"real" && std::isfinite(real) && std::fabs(real) < 1e15 &&
                finerThan(real * 10000.0))
                return QStringLiteral("数值 %1 的小数超过 4 位，服务器此列只存 4 位小数")
                    .arg(stored);
            if (value.type() == Value::Type::Decimal)
                return {};
            if (!std::isfinite(value.asReal()) || std::fabs(value.asReal()) >= 1e15)
                return QStringLiteral("数值 %1 超出服务器此列的范围（15 位整数，4 位小数）")
                    .arg(value.asText());
            return {};
        case Column::Kind::DateTime: {
            if (value.type() != Value::Type::DateTime)
                return QStringLiteral("%1 不是日期时间").arg(shown(value.asText()));
            const int year = value.asDateTime().date().year();
            if (year < 1 || year > 9999)
                return QStringLiteral("日期的年份 %1 不在 1 到 9999 之间").arg(year);
            // The server keeps date-times to the millisecond (a text with more digits is no
            // date-time the program reads, and is refused above).
            if (storage == u"real" && dateTimeFinerThanMs(real))
                return QStringLiteral("时间 %1 精确到毫秒以下，服务器只存到毫秒")
                    .arg(value.asDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
            return {};
        }
    }
    return {};
}

QStringList refusedIn(Connection &file) {
    QStringList out;
    for (const Table &table : serverschema::tables()) {
        const std::optional<Columns> columns = fileColumns(file, table);
        if (!columns) {
            if (table.name == u"bangdan")
                out << QStringLiteral("文件中没有表 bangdan：这不是磅单数据库");
            continue;
        }
        for (const QString &extra : columns->extra)
            out << QStringLiteral("%1 表的列 %2 服务器上没有，其中的数据会丢失")
                       .arg(table.name, extra);
        QStringList selected;
        for (const Column &column : columns->copied)
            selected << QStringLiteral("typeof(%1), %1").arg(quotedIdentifier(column.name));
        Statement rows(file,
                       QStringLiteral("SELECT rowid, %1 FROM %2 ORDER BY rowid")
                           .arg(selected.join(QStringLiteral(", ")), quotedIdentifier(table.name)));
        const auto keyAt = std::find_if(columns->copied.begin(), columns->copied.end(),
                                        [&](const Column &c) { return c.name == table.key; });
        while (rows.step()) {
            QString row;
            if (keyAt != columns->copied.end()) {
                const int at = 2 + 2 * int(keyAt - columns->copied.begin());
                if (!rows.isNull(at))
                    row = table.key + u' ' + rows.value(at, tables::fieldKind(*keyAt)).asText();
            }
            if (row.isEmpty())
                row = QStringLiteral("第 %1 行").arg(rows.value(0, FieldKind::Integer).asInteger());
            for (std::size_t i = 0; i < columns->copied.size(); ++i) {
                const Column &column = columns->copied[i];
                const int at = 1 + 2 * int(i);
                const QString storage = rows.value(at, FieldKind::Text).asText();
                const double real =
                    storage == u"real" ? rows.value(at + 1, FieldKind::Real).asReal() : 0;
                const QString problem =
                    problemOf(column, column.name == table.key, storage,
                              rows.value(at + 1, FieldKind::Text).asText(),
                              rows.value(at + 1, tables::fieldKind(column)), real);
                if (!problem.isEmpty())
                    out << QStringLiteral("%1 %2，列 %3：%4")
                               .arg(table.name, row, column.name, problem);
            }
        }
    }
    return out;
}

// One table's rows, in key order, read a page at a time; without a key, all at once in an
// order that depends on the values alone.
class RowReader {
public:
    RowReader(Connection &connection, const Table &table, const std::vector<Column> &columns,
              const QString &filter = {})
        : connection_(connection), columns_(columns) {
        QStringList names;
        for (const Column &column : columns) {
            names << column.name;
            if (column.name == table.key)
                key_ = int(names.size()) - 1;
        }
        const QString select = QStringLiteral("SELECT %1 FROM %2")
                                   .arg(quotedList(names), quotedIdentifier(table.name));
        const QString key = key_ < 0 ? QString() : quotedIdentifier(table.key);
        const auto where = [&](const QStringList &conditions) {
            return conditions.isEmpty()
                       ? QString()
                       : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        };
        const QString order = QStringLiteral(" ORDER BY %1 LIMIT %2").arg(key).arg(pageRows);
        QStringList conditions;
        if (!filter.isEmpty())
            conditions << filter;
        if (key_ < 0) {
            sql_ = select + where(conditions);
            return;
        }
        firstSql_ = select + where(conditions) + order;
        conditions << key + QStringLiteral(" > :last");
        sql_ = select + where(conditions) + order;
    }

    bool next(std::vector<Value> &row) {
        if (at_ >= page_.size()) {
            if (done_)
                return false;
            fill();
            if (page_.empty())
                return false;
        }
        row = std::move(page_[at_++]);
        return true;
    }

private:
    void fill() {
        page_.clear();
        at_ = 0;
        Statement read(connection_, key_ < 0 || !last_ ? (key_ < 0 ? sql_ : firstSql_) : sql_);
        if (key_ >= 0 && last_)
            read.bind(1, *last_);
        while (read.step()) {
            std::vector<Value> row(columns_.size());
            for (std::size_t i = 0; i < columns_.size(); ++i)
                row[i] = read.value(int(i), tables::fieldKind(columns_[i]));
            page_.push_back(std::move(row));
        }
        if (key_ < 0) {
            done_ = true;
            std::sort(page_.begin(), page_.end(),
                      [](const auto &a, const auto &b) { return orderText(a) < orderText(b); });
            return;
        }
        done_ = page_.size() < std::size_t(pageRows);
        if (!page_.empty())
            last_ = page_.back()[std::size_t(key_)];
    }

    static QString orderText(const std::vector<Value> &row) {
        QString out;
        for (const Value &value : row)
            out += (value.isNull() ? QStringLiteral("0") : u'1' + value.asText()) + QChar(0);
        return out;
    }

    Connection &connection_;
    std::vector<Column> columns_;
    int key_ = -1;
    QString sql_;
    QString firstSql_;
    std::optional<Value> last_;
    std::vector<std::vector<Value>> page_;
    std::size_t at_ = 0;
    bool done_ = false;
};

QString textOf(const Value &value) {
    return value.isNull() ? QStringLiteral("空") : shown(value.asText());
}

// Compares the table's rows on both sides value for value; returns the rows compared.
qint64 compareRows(RowReader &from, RowReader &to, const Table &table,
                   const std::vector<Column> &columns, const QString &fromName,
                   const QString &toName, QStringList *differences) {
    std::vector<Value> a;
    std::vector<Value> b;
    qint64 rows = 0;
    while (differences->size() < listedDifferences) {
        const bool hasA = from.next(a);
        const bool hasB = to.next(b);
        if (!hasA && !hasB)
            break;
        if (hasA != hasB) {
            *differences << QStringLiteral("%1 表的行数不同：%2比%3多出行")
                                .arg(table.name, hasA ? fromName : toName,
                                     hasA ? toName : fromName);
            break;
        }
        ++rows;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (a[i].isNull() == b[i].isNull() && a[i] == b[i])
                continue;
            *differences << QStringLiteral("%1 第 %2 行，列 %3：%4为 %5，%6读回 %7")
                                .arg(table.name)
                                .arg(rows)
                                .arg(columns[i].name, fromName, textOf(a[i]), toName, textOf(b[i]));
        }
    }
    return rows;
}

void throwIfDifferent(const QStringList &differences) {
    if (!differences.isEmpty())
        throw Error(QStringLiteral("读回的数据与原数据不同，已撤销：\n") + differences.join(u'\n'));
}

// The columns a table has on the server: one made before a column was added lacks it.
QStringList serverColumns(Connection &server, const QString &table) {
    Statement read(server,
                   QStringLiteral("select column_name::text from information_schema.columns "
                                  "where table_schema = current_schema() and table_name = ?"));
    read.bind(1, Value(table));
    QStringList names;
    while (read.step())
        names << read.value(0, FieldKind::Text).asText();
    return names;
}

void openFile(Connection &file, const QString &path) {
    // Connection would make a missing file: a mistyped name must not become an empty site.
    if (!QFileInfo(path).isFile())
        throw Error(QStringLiteral("文件不存在：%1").arg(path));
    file.setDatabaseName(path);
    file.open();
}

}  // namespace

std::vector<TableCount> migrate(const QString &sqliteFile, const QString &serverUri) {
    Connection file;
    openFile(file, sqliteFile);
    // One read transaction: every pass sees the same rows, and no station saves meanwhile.
    file.execute(QStringLiteral("BEGIN"));
    Connection server;
    serverschema::connect(server, serverUri);
    for (const Table &table : serverschema::tables()) {
        if (serverschema::hasTable(server, table.name))
            throw Error(QStringLiteral("服务器上已有表 %1，不会覆盖").arg(table.name));
    }
    if (QStringList refused = refusedIn(file); !refused.isEmpty())
        throw RefusedRows(std::move(refused));

    auto *engine = dynamic_cast<PgEngine *>(&server.engine());
    Transaction transaction(server);
    transaction.start();
    createServerSchema(server);
    std::vector<TableCount> counts;
    QStringList differences;
    for (const Table &table : serverschema::tables()) {
        const std::optional<Columns> columns = fileColumns(file, table);
        if (!columns) {
            counts.push_back({table.name, 0});
            continue;
        }
        Statement rows(file, QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                 .arg(quotedList(columns->names()), quotedIdentifier(table.name)));
        engine->copyIn(server, table.name, columns->names(), [&](std::vector<Value> &row) {
            if (!rows.step())
                return false;
            row.resize(columns->copied.size());
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = rows.value(int(i), tables::fieldKind(columns->copied[i]));
            return true;
        });
        if (table.autoKey) {
            // Keys copied as they were: new rows are numbered after the largest of them.
            Statement next(server,
                           QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?), "
                                          "greatest(max(%1), 1)) FROM %2")
                               .arg(quotedIdentifier(table.key), quotedIdentifier(table.name)));
            next.bind(1, Value(quotedIdentifier(table.name)));
            next.bind(2, Value(table.key));
            next.execute();
        }
        RowReader from(file, table, columns->copied);
        RowReader to(server, table, columns->copied);
        counts.push_back(
            {table.name, compareRows(from, to, table, columns->copied, QStringLiteral("文件中"),
                                     QStringLiteral("服务器上"), &differences)});
        throwIfDifferent(differences);
    }
    // After the copy: a notice for each copied ticket would tell no station anything, and
    // indexes are made faster over rows that are there than row by row.
    stationnotices::add(server);
    serverschema::upgrade(server);
    // The planner's statistics of the copied tables, so that a site's first searches after
    // the move are planned on them rather than on guesses.
    server.execute(QStringLiteral("ANALYZE"));
    transaction.commit();
    return counts;
}

std::vector<serverschema::StepDone> upgradeServer(const QString &serverUri) {
    Connection server;
    serverschema::connect(server, serverUri);
    for (const Table &table : serverschema::tables()) {
        // A table added later is what the upgrade makes.
        if (!table.laterOnServers && !serverschema::hasTable(server, table.name))
            throw Error(
                QStringLiteral("服务器上没有表 %1：请先用“bangdan-db migrate”迁移磅单数据库")
                    .arg(table.name));
    }
    // All that is missing, or nothing.
    Transaction transaction(server);
    transaction.start();
    std::vector<serverschema::StepDone> done = serverschema::upgrade(server);
    transaction.commit();
    return done;
}

std::vector<TableCount> exportToFile(const QString &serverUri, const QString &sqliteFile) {
    Connection server;
    serverschema::connect(server, serverUri);
    // The tables copied: a server made before a later table was added lacks it.
    std::vector<Table> tables;
    for (const Table &table : serverschema::tables()) {
        if (serverschema::hasTable(server, table.name))
            tables.push_back(table);
        else if (!table.laterOnServers)
            throw Error(QStringLiteral("服务器上没有表 %1：这不是磅单数据库").arg(table.name));
    }
    // Every table read in one snapshot, as it stood when the export began.
    server.execute(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    createDatabase(sqliteFile);
    std::vector<TableCount> counts;
    try {
        Connection file;
        file.setDatabaseName(sqliteFile);
        file.open();
        const QString station = quotedIdentifier(QString::fromUtf8(serverschema::stationColumn));
        const QString templateRow = station + QStringLiteral(" IS NULL");
        // The new file's own operator row and link settings give way to the site's.
        file.execute(QStringLiteral("BEGIN"));
        file.execute(QStringLiteral("DELETE FROM yonghu"));
        // Without a template row on the server the new file keeps its own default one.
        bool hasTemplate = false;
        {
            Statement found(server,
                            QStringLiteral("SELECT count(*) FROM tongxun WHERE ") + templateRow);
            hasTemplate = found.step() && found.value(0, FieldKind::Integer).asInteger() > 0;
        }
        if (hasTemplate)
            file.execute(QStringLiteral("DELETE FROM tongxun"));
        const auto copiedColumns = [&server](const Table &table) {
            const QStringList onServer = serverColumns(server, table.name);
            std::vector<Column> columns;
            for (const Column &column : table.columns) {
                // A column the server does not have yet keeps the new file's default.
                if (column.name != QString::fromUtf8(serverschema::stationColumn) &&
                    onServer.contains(column.name))
                    columns.push_back(column);
            }
            return columns;
        };
        for (const Table &table : tables) {
            const std::vector<Column> columns = copiedColumns(table);
            const QString filter = table.name == u"tongxun" ? templateRow : QString();
            QStringList names;
            for (const Column &column : columns)
                names << column.name;
            Statement insert(
                file,
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(
                        quotedIdentifier(table.name), quotedList(names),
                        QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))));
            RowReader rows(server, table, columns, filter);
            std::vector<Value> row;
            while (rows.next(row)) {
                insert.reset();
                for (std::size_t i = 0; i < row.size(); ++i)
                    insert.bind(int(i) + 1, row[i]);
                insert.execute();
            }
        }
        file.execute(QStringLiteral("COMMIT"));
        QStringList differences;
        for (const Table &table : tables) {
            const std::vector<Column> columns = copiedColumns(table);
            const bool settings = table.name == u"tongxun";
            if (settings && !hasTemplate) {
                counts.push_back({table.name, 0});
                continue;
            }
            RowReader from(server, table, columns, settings ? templateRow : QString());
            RowReader to(file, table, columns);
            counts.push_back(
                {table.name, compareRows(from, to, table, columns, QStringLiteral("服务器上"),
                                         QStringLiteral("文件中"), &differences)});
            throwIfDifferent(differences);
        }
    } catch (...) {
        // Only the file this export made is removed.
        QFile::remove(sqliteFile);
        QFile::remove(sqliteFile + QStringLiteral("-journal"));
        throw;
    }
    return counts;
}

}  // namespace sitemove
