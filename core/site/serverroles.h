#pragma once

#include <QString>

class Connection;

// The roles a site's server needs. None gets a password here: the site gives each login its
// password on the server itself (or a client certificate), and the stations read theirs from
// libpq's password file.
struct SiteRoles {
    QString owner = QStringLiteral("bangdan_owner");  // owns the tables, runs migrations
    // The stations' group: it holds a station's rights (data only) and signs in as no one;
    // each station signs in with a role of its own in it (createStationRole).
    QString station = QStringLiteral("bangdan_station");
    QString office = QStringLiteral("bangdan_office");  // looks and prints: reads only
};

// Creates the three roles on the database the connection is open to, which must already hold
// the program's tables, and gives them their rights: the owner owns the tables; a station reads
// and writes tickets and lookup lists (and the vehicle records and the site's settings, on a
// server that has them), adds to the weighing log and keeps its own scale settings; of the
// users both read only the names, and check and change a password through the server's
// password functions (which the owner then owns). The office reads. All or nothing; refuses a
// role name that exists, and a server without the password functions (not yet upgraded).
void createSiteRoles(Connection &server, const SiteRoles &roles);

// Makes the login role a station signs in with: a member of the stations' group `group`, with
// its rights and no others. It can change its own password but no other role, and it is a
// member of no other station's role, so it cannot end another station's session. Refuses a
// name that exists and a group that is not a plain role (a superuser, one that may make
// roles or signal any session, the owner of the tables). Returns whether the group itself may
// still sign in (a site whose stations shared it).
bool createStationRole(Connection &server, const QString &group, const QString &name);
