#include "core/site/serverschema.h"

#include "core/record/chain.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace serverschema {

QString grantPasswordFunctionsSql(const QString &role) {
    return QStringLiteral(
               "REVOKE ALL ON yonghu FROM %1; GRANT SELECT (mingcheng) ON yonghu TO %1; "
               "GRANT EXECUTE ON FUNCTION bangdan_kouling_form(text), "
               "bangdan_kouling_matches(text, text), bangdan_kouling_change(text, text, text) "
               "TO %1")
        .arg(role);
}

QString passwordFunctionsOwnerSql(const QString &owner) {
    return QStringLiteral(
               "ALTER FUNCTION bangdan_kouling_form(text) OWNER TO %1; "
               "ALTER FUNCTION bangdan_kouling_matches(text, text) OWNER TO %1; "
               "ALTER FUNCTION bangdan_kouling_change(text, text, text) OWNER TO %1")
        .arg(owner);
}

bool hasPasswordFunctions(Connection &server) {
    if (!isServerDatabase(server.databaseName()))
        return false;
    Statement find(
        server, QStringLiteral("SELECT (to_regproc('bangdan_kouling_change') IS NOT NULL)::int"));
    return find.step() && find.value(0, FieldKind::Integer).asInteger() != 0;
}

const std::vector<Table> &tables() {
    static const std::vector<Table> all = [] {
        std::vector<Table> named = ::tables::all();
        for (Table &table : named) {
            table.name = ::tables::postgresName(table.name);
            table.key = ::tables::postgresName(table.key);
            for (Column &column : table.columns)
                column.name = ::tables::postgresName(column.name);
            for (::tables::Index &index : table.indexes) {
                index.name = ::tables::postgresName(index.name);
                index.column = ::tables::postgresName(index.column);
            }
        }
        return named;
    }();
    return all;
}

bool hasTable(Connection &server, const QString &table) {
    Statement find(server, QStringLiteral("SELECT to_regclass(?)::text"));
    find.bind(1, Value(quotedIdentifier(table)));
    return find.step() && !find.isNull(0);
}

void connect(Connection &server, const QString &uri) {
    if (!isServerDatabase(uri))
        // Not repeated: a mistyped address may still hold a password.
        throw Error(QStringLiteral("服务器地址应以 postgresql:// 开头"));
    server.setDatabaseName(uri);
    server.open();
}

namespace {

// A search of the plates or the customers ("%text%", ILIKE in the C collation) finds its
// tickets through a trigram index instead of reading every ticket. The index only narrows the
// tickets down: each one it names is checked against the pattern itself, so the rows found
// are those of a scan, whatever the index makes of case, wildcards or Chinese.
UpgradeStep trigramIndex(const char *column) {
    const QString name = QStringLiteral("bangdan_%1_trgm").arg(QString::fromUtf8(column));
    const QString description =
        QStringLiteral("%1搜索的三元组索引（%2）").arg(QString::fromUtf8(column), name);
    return {description,
            QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND "
                           "indexname = '%1'")
                .arg(name),
            [name, column](Connection &server) {
                server.execute(
                    QStringLiteral("CREATE INDEX %1 ON bangdan USING gin (%2 "
                                   "gin_trgm_ops)")
                        .arg(quotedIdentifier(name), quotedIdentifier(QString::fromUtf8(column))));
            }};
}

// The btree indexes of the tickets the file has too (its search helpers index 车号 and 客户):
// the typed plate's unfinished tickets, a plate's or a customer's tickets, found without
// reading the register. The unfinished tickets of a plate have one of their own, so that the
// question asked as a plate is typed reads only those, however many tickets the plate has.
struct TicketIndex {
    const char *name;
    const char *definition;
};
const TicketIndex ticketIndexes[] = {
    {"bangdan_车号", "(车号)"},
    {"bangdan_客户", "(客户)"},
    {"bangdan_车号_未完成", "(车号, 票号) WHERE (毛重 IS NULL) <> (皮重 IS NULL)"},
};

QString createIndexSql(const TicketIndex &index) {
    return QStringLiteral("CREATE INDEX %1 ON bangdan %2;\n")
        .arg(quotedIdentifier(QString::fromUtf8(index.name)), QString::fromUtf8(index.definition));
}

QString indexPresentSql(const QString &name) {
    return QStringLiteral(
               "SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() AND "
               "indexname = '%1'")
        .arg(name);
}

UpgradeStep ticketIndex(const TicketIndex &index, const QString &what) {
    const QString name = QString::fromUtf8(index.name);
    return {QStringLiteral("%1的索引（%2）").arg(what, name), indexPresentSql(name),
            [index](Connection &server) { server.execute(createIndexSql(index)); }};
}

// The server refuses a 净重 that does not follow from the ticket's weights as the program
// computes it (the heavier minus the lighter, none while a weight is missing), whoever writes
// it. 大写 is the program's own text of the net (its save path is its only writer); the server
// requires it exactly when there is a net. A ticket is checked only when one of the four
// changes: a row stored before the check keeps its values, and so do edits of its other
// columns.
const char *const netCheckBody = R"(
BEGIN
  IF TG_OP = 'UPDATE' AND NEW.毛重 IS NOT DISTINCT FROM OLD.毛重
     AND NEW.皮重 IS NOT DISTINCT FROM OLD.皮重 AND NEW.净重 IS NOT DISTINCT FROM OLD.净重
     AND NEW.大写 IS NOT DISTINCT FROM OLD.大写 THEN
    RETURN NEW;
  END IF;
  IF NEW.净重 IS DISTINCT FROM
     (CASE WHEN NEW.毛重 IS NULL OR NEW.皮重 IS NULL THEN NULL ELSE abs(NEW.毛重 - NEW.皮重) END)
  THEN
    RAISE EXCEPTION '磅单 % 的净重与毛重、皮重不符，未保存', NEW.票号;
  END IF;
  IF (NEW.净重 IS NULL) <> (NEW.大写 IS NULL) THEN
    RAISE EXCEPTION '磅单 % 的大写与净重不符，未保存', NEW.票号;
  END IF;
  RETURN NEW;
END
)";

// A function's body as a string constant: the program's statement text takes "$name" for a
// parameter, so no body is dollar-quoted.
QString bodyText(const char *body) {
    return u'\'' + QString::fromUtf8(body).replace(u'\'', QLatin1String("''")) + u'\'';
}

QString netCheckSql() {
    return QStringLiteral(
               "CREATE FUNCTION bangdan_net_check() RETURNS trigger LANGUAGE plpgsql "
               "AS %1;\n"
               "CREATE TRIGGER bangdan_net_check BEFORE INSERT OR UPDATE ON bangdan "
               "FOR EACH ROW EXECUTE FUNCTION bangdan_net_check();\n")
        .arg(bodyText(netCheckBody));
}

// A station changes a user's password only through these functions, which run with their
// owner's rights: the stations can neither read the stored hashes nor write them. What a
// station shows is a proof of the old password: the stored hash recomputed from the typed
// password with the stored salt and costs, which only the old password yields. Signing in
// checks the same proof. The forms are read in the order the rows are stored: the first one is
// what a change checks, as the program always did.
const char *const formBody = R"(
  SELECT CASE WHEN h IS NULL THEN NULL ELSE left(kouling, length(kouling) - length(h)) END,
         length(h)
  FROM (SELECT kouling, ctid, substring(kouling FROM
          '^\$argon2(?:id|i)\$v=[0-9]{1,3}\$m=[0-9]{1,10},t=[0-9]{1,10},p=[0-9]{1,3}\$[A-Za-z0-9+/]{8,}\$([A-Za-z0-9+/]{16,})$') AS h
        FROM yonghu WHERE mingcheng = name) AS stored
  ORDER BY ctid
)";
const char *const matchesBody = R"(
  SELECT EXISTS (SELECT 1 FROM yonghu WHERE mingcheng = name AND coalesce(kouling, '') = proof)
)";
const char *const changeBody = R"(
BEGIN
  IF new_hash IS NULL OR new_hash !~ '^\$argon2(id|i)\$' THEN
    RAISE EXCEPTION '新口令不是本程序的口令记录，未保存';
  END IF;
  IF NOT coalesce((SELECT coalesce(kouling, '') = proof FROM yonghu WHERE mingcheng = name
                   ORDER BY ctid LIMIT 1), false) THEN
    RETURN false;
  END IF;
  UPDATE yonghu SET kouling = new_hash WHERE mingcheng = name;
  RETURN true;
END
)";

QString passwordFunctionsSql() {
    const QString definer =
        QStringLiteral("SECURITY DEFINER SET search_path = pg_catalog, public AS ");
    return QStringLiteral(
               "CREATE FUNCTION bangdan_kouling_form(name text, OUT form text, OUT hash_chars "
               "integer) RETURNS SETOF record LANGUAGE sql STABLE %1%2;\n"
               "CREATE FUNCTION bangdan_kouling_matches(name text, proof text) RETURNS boolean "
               "LANGUAGE sql STABLE %1%3;\n"
               "CREATE FUNCTION bangdan_kouling_change(name text, proof text, new_hash text) "
               "RETURNS boolean LANGUAGE plpgsql %1%4;\n"
               "REVOKE ALL ON FUNCTION bangdan_kouling_form(text), bangdan_kouling_matches(text, "
               "text), bangdan_kouling_change(text, text, text) FROM PUBLIC;\n")
        .arg(definer, bodyText(formBody), bodyText(matchesBody), bodyText(changeBody));
}

// The functions, and the rights of the roles that could read or write the hashes: they read
// the names and call the functions instead.
UpgradeStep passwordChangeStep() {
    return {QStringLiteral("口令的核对与修改函数（bangdan_kouling_change），磅站不再直接读写口令"),
            QStringLiteral("SELECT 1 WHERE to_regproc('bangdan_kouling_change') IS NOT NULL"),
            [](Connection &server) {
                server.execute(passwordFunctionsSql());
                QStringList readers;
                {
                    Statement roles(
                        server,
                        QStringLiteral("SELECT DISTINCT r.rolname::text FROM pg_class c CROSS "
                                       "JOIN LATERAL aclexplode(c.relacl) a JOIN pg_roles r ON "
                                       "r.oid = a.grantee WHERE c.oid = 'yonghu'::regclass AND "
                                       "a.grantee <> c.relowner ORDER BY 1"));
                    while (roles.step())
                        readers << quotedIdentifier(roles.value(0, FieldKind::Text).asText());
                }
                for (const QString &role : readers)
                    server.execute(grantPasswordFunctionsSql(role));
                // They run with their owner's rights: the owner of the users' table, not
                // whoever ran the upgrade.
                Statement owner(server,
                                QStringLiteral("SELECT pg_get_userbyid(relowner)::text, "
                                               "(pg_get_userbyid(relowner) = current_user)::int "
                                               "FROM pg_class WHERE oid = 'yonghu'::regclass"));
                if (owner.step() && owner.value(1, FieldKind::Integer).asInteger() == 0)
                    server.execute(passwordFunctionsOwnerSql(
                        quotedIdentifier(owner.value(0, FieldKind::Text).asText())));
            }};
}

const Table &tableNamed(const QString &name) {
    for (const Table &table : tables())
        if (table.name == name)
            return table;
    throw Error(QStringLiteral("no table %1").arg(name));
}

// A column of the scale settings that a later program keeps; empty on an older server, where
// the program takes it as its default (as in a file made before it).
UpgradeStep settingsColumn(const char *name, const QString &what) {
    const QString column = QString::fromUtf8(name);
    return {
        QStringLiteral("通讯设置的%1（tongxun.%2）").arg(what, column),
        QStringLiteral("SELECT 1 FROM information_schema.columns WHERE table_schema = "
                       "current_schema() AND table_name = 'tongxun' AND column_name = '%1'")
            .arg(column),
        [column](Connection &server) {
            for (const Column &c : tableNamed(QStringLiteral("tongxun")).columns) {
                if (c.name == column)
                    server.execute(QStringLiteral("ALTER TABLE tongxun ADD COLUMN %1 %2")
                                       .arg(quotedIdentifier(column), ::tables::postgresType(c)));
            }
        }};
}

// Gives `table` the owner and the rights the site's roles have on the tickets: the stations
// keep it as they keep the tickets, the office reads it.
void mirrorTicketRights(Connection &server, const QString &table,
                        const QString &privileges = QStringLiteral("'SELECT', 'INSERT', "
                                                                   "'UPDATE', 'DELETE'")) {
    QStringList sql;
    {
        Statement grants(server,
                         QStringLiteral("SELECT r.rolname::text, a.privilege_type::text "
                                        "FROM pg_class c CROSS JOIN LATERAL aclexplode(c.relacl) a "
                                        "LEFT JOIN pg_roles r ON r.oid = a.grantee "
                                        "WHERE c.oid = 'bangdan'::regclass AND a.grantee <> "
                                        "c.relowner AND a.privilege_type IN (%1) ORDER BY 1, 2")
                             .arg(privileges));
        while (grants.step()) {
            // No role behind the grantee: granted to PUBLIC.
            const QString role = grants.isNull(0)
                                     ? QStringLiteral("PUBLIC")
                                     : quotedIdentifier(grants.value(0, FieldKind::Text).asText());
            sql << QStringLiteral("GRANT %1 ON %2 TO %3")
                       .arg(grants.value(1, FieldKind::Text).asText(), quotedIdentifier(table),
                            role);
        }
    }
    {
        Statement owner(server, QStringLiteral("SELECT pg_get_userbyid(relowner)::text, "
                                               "(pg_get_userbyid(relowner) = current_user)::int "
                                               "FROM pg_class WHERE oid = 'bangdan'::regclass"));
        if (owner.step() && owner.value(1, FieldKind::Integer).asInteger() == 0)
            sql << QStringLiteral("ALTER TABLE %1 OWNER TO %2")
                       .arg(quotedIdentifier(table),
                            quotedIdentifier(owner.value(0, FieldKind::Text).asText()));
    }
    for (const QString &statement : sql)
        server.execute(statement);
}

UpgradeStep laterTable(const char *name, const QString &what) {
    const QString table = QString::fromUtf8(name);
    return {QStringLiteral("%1（%2，权限与磅单表相同）").arg(what, table),
            QStringLiteral("SELECT 1 WHERE to_regclass('%1') IS NOT NULL").arg(table),
            [table](Connection &server) {
                server.execute(::tables::postgresSql(tableNamed(table)));
                mirrorTicketRights(server, table);
            }};
}

// The chained record: read where the tickets are read, added to where they are written, and
// never changed or removed by a station (its rows are only ever appended).
UpgradeStep recordTable() {
    return {
        QStringLiteral("磅单的链式记录表（jilu，磅站只能追加，不能修改或删除）"),
        QStringLiteral("SELECT 1 WHERE to_regclass('jilu') IS NOT NULL"), [](Connection &server) {
            const Table &table = tableNamed(recordformat::table);
            server.execute(::tables::postgresSql(table));
            server.execute(::tables::postgresIndexSql(table));
            mirrorTicketRights(server, recordformat::table, QStringLiteral("'SELECT', 'INSERT'"));
        }};
}

// The record's first rows on a server that holds tickets from before it: one start row a
// ticket, so that the record commits to every ticket already there.
UpgradeStep recordStart() {
    return {QStringLiteral("链式记录的起点（每张已有磅单一行“起点”）"),
            QStringLiteral("SELECT 1 WHERE EXISTS (SELECT 1 FROM jilu) OR NOT EXISTS (SELECT 1 "
                           "FROM bangdan)"),
            [](Connection &server) {
                chain::start(server, {QString(), QStringLiteral("bangdan-db"),
                                      QDateTime::currentDateTime()});
            }};
}

}  // namespace

const std::vector<UpgradeStep> &upgradeSteps() {
    static const std::vector<UpgradeStep> steps = {
        // A trusted extension of the server's own package: the database's owner may add it.
        {QStringLiteral("三元组匹配扩展 pg_trgm"),
         QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm'"),
         [](Connection &server) {
             server.execute(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"));
         }},
        trigramIndex("车号"),
        trigramIndex("客户"),
        settingsColumn("下限", QStringLiteral("称重下限")),
        settingsColumn("自动打印", QStringLiteral("完成称重后自动打印")),
        laterTable("cheliang", QStringLiteral("车辆档案表")),
        laterTable("shezhi", QStringLiteral("站点设置表")),
        ticketIndex(ticketIndexes[0], QStringLiteral("车号")),
        ticketIndex(ticketIndexes[1], QStringLiteral("客户")),
        ticketIndex(ticketIndexes[2], QStringLiteral("车号的未完成磅单")),
        {QStringLiteral("净重的核对（触发器 bangdan_net_check）"),
         QStringLiteral("SELECT 1 FROM pg_trigger WHERE tgname = 'bangdan_net_check' AND "
                        "tgrelid = 'bangdan'::regclass"),
         [](Connection &server) { server.execute(netCheckSql()); }},
        passwordChangeStep(),
        recordTable(),
        recordStart(),
    };
    return steps;
}

std::vector<StepDone> upgrade(Connection &server) {
    std::vector<StepDone> done;
    for (const UpgradeStep &step : upgradeSteps()) {
        Statement present(server, step.presentSql);
        const bool found = present.step();
        present.reset();
        if (!found)
            step.make(server);
        done.push_back({step.description, !found});
    }
    return done;
}

}  // namespace serverschema

void createServerSchema(Connection &connection) {
    {
        Statement encoding(connection, QStringLiteral("SHOW server_encoding"));
        const QString name =
            encoding.step() ? encoding.value(0, FieldKind::Text).asText() : QString();
        if (name != u"UTF8")
            throw DatabaseError(
                QStringLiteral("数据库的编码不是 UTF-8（%1），无法保存中文：请用 ENCODING "
                               "'UTF8' 新建数据库")
                    .arg(name));
    }
    QString sql;
    for (const serverschema::Table &table : serverschema::tables())
        sql += tables::postgresSql(table);
    for (const serverschema::TicketIndex &index : serverschema::ticketIndexes)
        sql += serverschema::createIndexSql(index);
    for (const serverschema::Table &table : serverschema::tables())
        sql += tables::postgresIndexSql(table);
    connection.execute(sql);
}
