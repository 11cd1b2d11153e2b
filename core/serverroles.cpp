#include "core/serverroles.h"

#include <algorithm>

#include "core/serverschema.h"
#include "data/connection.h"
#include "data/engine.h"
#include "data/errors.h"
#include "data/statement.h"

namespace {

// Returns the first column of the first row; no row and NULL both come back as an empty string.
// The parameter is bound only when it is not null, so statements without a placeholder leave it
// out.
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
        else if (!table.addedLater)
            throw Error(
                QStringLiteral("服务器上没有表 %1：请先迁移磅单数据库，再建角色").arg(table.name));
    }
    const QString database =
        quotedIdentifier(scalar(server, QStringLiteral("SELECT current_database()::text")));
    const QString owner = quotedIdentifier(roles.owner);
    const QString station = quotedIdentifier(roles.station);
    const QString office = quotedIdentifier(roles.office);

    QStringList sql;
    for (const QString &role : {owner, station, office}) {
        sql << QStringLiteral("CREATE ROLE %1 LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE").arg(role)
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
        << QStringLiteral("GRANT UPDATE (kouling) ON yonghu TO %1").arg(station);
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

    // Roles and rights are made in one transaction: all of them, or none.
    Transaction transaction(server);
    transaction.start();
    for (const QString &statement : sql)
        server.execute(statement);
    transaction.commit();
}
