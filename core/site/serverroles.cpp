#include "core/site/serverroles.h"

#include <algorithm>

#include "core/site/serverschema.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace {

QString scalar(Connection &server, const QString &sql, const QString &parameter = {}) {
    Statement statement(server, sql);
    if (!parameter.isNull())
        statement.bind(1, Value(parameter));
    return statement.step() && !statement.isNull(0) ? statement.value(0, FieldKind::Text).asText()
                                                    : QString();
}

}  // namespace

void createSiteRoles(Connection &server, const SiteRoles &roles) {
    for (const QString &name : {roles.owner, roles.station, roles.office}) {
        if (name.isEmpty())
            throw Error(QStringLiteral("角色名不能为空"));
        if (!scalar(server, QStringLiteral("SELECT rolname::text FROM pg_roles WHERE rolname = ?"),
                    name)
                 .isEmpty())
            throw Error(QStringLiteral("角色 %1 已存在，不会改动它").arg(name));
    }
    if (roles.owner == roles.station || roles.owner == roles.office ||
        roles.station == roles.office)
        throw Error(QStringLiteral("三个角色的名字必须各不相同"));
    std::vector<serverschema::Table> present;
    for (const serverschema::Table &table : serverschema::tables()) {
        if (serverschema::hasTable(server, table.name))
            present.push_back(table);
        else if (!table.laterOnServers)
            throw Error(
                QStringLiteral("服务器上没有表 %1：请先迁移磅单数据库，再建角色").arg(table.name));
    }
    const QString database =
        quotedIdentifier(scalar(server, QStringLiteral("SELECT current_database()::text")));
    const QString owner = quotedIdentifier(roles.owner);
    const QString station = quotedIdentifier(roles.station);
    const QString office = quotedIdentifier(roles.office);

    QStringList sql;
    if (!serverschema::hasPasswordFunctions(server))
        throw Error(QStringLiteral(
            "服务器上没有口令的核对与修改函数：请先用“bangdan-db upgrade”升级，再建角色"));
    for (const QString &role : {owner, station, office}) {
        sql << QStringLiteral("CREATE ROLE %1 %2 NOSUPERUSER NOCREATEDB NOCREATEROLE")
                   .arg(role, role == station ? QStringLiteral("NOLOGIN") : QStringLiteral("LOGIN"))
            << QStringLiteral("GRANT CONNECT ON DATABASE %1 TO %2").arg(database, role)
            << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role);
    }
    sql << QStringLiteral("GRANT CREATE ON SCHEMA public TO %1").arg(owner);
    for (const serverschema::Table &table : present) {
        const QString name = quotedIdentifier(table.name);
        sql << QStringLiteral("ALTER TABLE %1 OWNER TO %2").arg(name, owner)
            << QStringLiteral("GRANT SELECT ON %1 TO %2, %3").arg(name, station, office);
    }
    sql << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON bangdan, xinxi TO %1").arg(station)
        // Its own scale settings: added at its first start from the site's template row.
        << QStringLiteral("GRANT INSERT, UPDATE ON tongxun TO %1").arg(station)
        // The log is only ever added to.
        << QStringLiteral("GRANT INSERT ON guobang_log TO %1").arg(station)
        // No one but the owner reads or writes a stored hash.
        << serverschema::grantPasswordFunctionsSql(station)
        << serverschema::grantPasswordFunctionsSql(office)
        << serverschema::passwordFunctionsOwnerSql(owner);
    // The vehicle records are kept at the stations (a server made before them lacks the table
    // until it is upgraded).
    const auto has = [&present](const char16_t *name) {
        return std::any_of(present.begin(), present.end(),
                           [name](const serverschema::Table &table) { return table.name == name; });
    };
    if (has(u"cheliang"))
        sql << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON cheliang TO %1").arg(station);
    // The site's settings are changed at a station, for all of them, as an upgrade of an older
    // server mirrors the tickets' rights onto them.
    if (has(u"shezhi"))
        sql << QStringLiteral("GRANT INSERT, UPDATE, DELETE ON shezhi TO %1").arg(station);
    // The chained record is only ever appended to: a station adds rows and never changes or
    // removes one (revoked outright, whatever was granted before).
    if (has(u"jilu"))
        sql << QStringLiteral("GRANT INSERT ON jilu TO %1").arg(station)
            << QStringLiteral("REVOKE UPDATE, DELETE, TRUNCATE ON jilu FROM %1, %2")
                   .arg(station, office);

    // Roles and rights are made in one transaction: all of them, or none.
    Transaction transaction(server);
    transaction.start();
    for (const QString &statement : sql)
        server.execute(statement);
    transaction.commit();
}

bool createStationRole(Connection &server, const QString &group, const QString &name) {
    if (name.isEmpty() || group.isEmpty())
        throw Error(QStringLiteral("角色名不能为空"));
    if (!scalar(server, QStringLiteral("SELECT rolname::text FROM pg_roles WHERE rolname = ?"),
                name)
             .isEmpty())
        throw Error(QStringLiteral("角色 %1 已存在，不会改动它").arg(name));
    const QString kind = scalar(
        server,
        QStringLiteral("SELECT CASE WHEN rolsuper OR rolcreaterole OR rolbypassrls OR "
                       "pg_has_role(oid, 'pg_signal_backend', 'MEMBER') OR oid = (SELECT "
                       "relowner FROM pg_class WHERE oid = to_regclass('bangdan')) THEN "
                       "'refused' WHEN rolcanlogin THEN 'login' ELSE 'group' END FROM pg_roles "
                       "WHERE rolname = ?"),
        group);
    if (kind.isEmpty())
        throw Error(
            QStringLiteral("没有磅站组角色 %1：请先用“bangdan-db roles”建站点的角色").arg(group));
    if (kind == u"refused")
        throw Error(QStringLiteral("角色 %1 的权限超出磅站所需（超级用户、可建角色、可中止其他会话"
                                   "或拥有磅单表），不能作为磅站组")
                        .arg(group));
    // INHERIT: the group's rights are the station's own; IN ROLE grants the membership without
    // the right to grant it on, so the station changes no role but its own password.
    server.execute(QStringLiteral("CREATE ROLE %1 LOGIN INHERIT NOSUPERUSER NOCREATEDB "
                                  "NOCREATEROLE NOREPLICATION NOBYPASSRLS IN ROLE %2")
                       .arg(quotedIdentifier(name), quotedIdentifier(group)));
    return kind == u"login";
}
