#pragma once

#include <QString>

class Connection;

// The login roles a site's server needs. None gets a password here: the site gives each one
// its password on the server itself (or a client certificate), and the stations read theirs
// from libpq's password file.
struct SiteRoles {
    QString owner = QStringLiteral("bangdan_owner");      // owns the tables, runs migrations
    QString station = QStringLiteral("bangdan_station");  // weighs: data rights only
    QString office = QStringLiteral("bangdan_office");    // looks and prints: reads only
};

// Creates the three roles on the database the connection is open to, which must already hold
// the program's tables, and gives them their rights: the owner owns the tables; a station reads
// and writes tickets and lookup lists (and the vehicle records and the site's settings, on a
// server that has them), adds to the weighing log, keeps its own scale settings, and of the
// users may change only the password hash; the office reads. All or nothing;
// refuses a role name that exists.
void createSiteRoles(Connection &server, const SiteRoles &roles);
