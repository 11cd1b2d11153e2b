#pragma once

#include <QString>
#include <functional>

class Database;

// Checks `typed` against every stored password of `user` in table yonghu, in the stored order,
// and tells `onRow` for each whether it matched. A password kept in the clear (a file made
// elsewhere) that matched is then replaced by its hash; a file that cannot be written keeps it,
// and the login stands either way. Returns whether any row matched. Errors of the query escape.
bool checkLogin(Database &database, const QString &user, const QString &typed,
                const std::function<void(bool matched)> &onRow);
