#include "core/account/login.h"

#include <QStringList>
#include <optional>

#include "common/error.h"
#include "core/account/password.h"
#include "core/account/serverpasswords.h"
#include "core/database.h"
#include "core/site/serverschema.h"
#include "data/query.h"
#include "data/statement.h"

namespace {

// The old text in the where clause limits the update to rows that still hold what was read, and
// coalesce lets an empty text match a null. An Error is only logged, because the user is already
// admitted.
void upgradeStoredPassword(Database &database, const QString &user, const QString &typed,
                           const QString &stored) {
    try {
        Statement update(database.connection(),
                         QStringLiteral("update yonghu set kouling=:kl where mingcheng=:mc and "
                                        "coalesce(kouling, '')=:old"));
        update.bind(1, Value(password::hash(typed)));
        update.bind(2, Value(user));
        update.bind(3, Value(stored));
        update.execute();
        database.transaction().commitRetaining();
    } catch (const Error &error) {
        qWarning("password not upgraded: %s", error.what());
    }
}

// On a server that keeps the passwords behind its functions: each stored password is proved
// with its own form, and a password kept as text is replaced through the same check.
bool checkOnServer(Database &database, const QString &user, const QString &typed,
                   const std::function<void(bool matched)> &onRow) {
    Connection &server = database.connection();
    bool admitted = false;
    bool hashChecked = false;
    bool plainMatched = false;
    std::optional<Error> refused;
    for (const serverpasswords::Form &form : serverpasswords::formsOf(server, user)) {
        QString proof;
        try {
            hashChecked = hashChecked || !form.form.isEmpty();
            proof = password::proof(form.form, form.hashChars, typed);
        } catch (const Error &error) {
            if (!refused)
                refused = error;
            continue;
        }
        const bool matched = serverpasswords::matches(server, user, proof);
        if (matched) {
            admitted = true;
            plainMatched = plainMatched || form.form.isEmpty();
        }
        onRow(matched);
    }
    if (!hashChecked)
        password::spendCheckTime(typed);
    if (!admitted && refused)
        throw *refused;
    if (plainMatched) {
        try {
            serverpasswords::change(server, user, typed, password::hash(typed));
            database.transaction().commitRetaining();
        } catch (const Error &error) {
            qWarning("password not upgraded: %s", error.what());
        }
    }
    return admitted;
}

}  // namespace

bool checkLogin(Database &database, const QString &user, const QString &typed,
                const std::function<void(bool matched)> &onRow) {
    if (serverschema::hasPasswordFunctions(database.connection()))
        return checkOnServer(database, user, typed, onRow);
    Query users(database.transaction());
    users.setSql(QStringLiteral("select kouling from yonghu where mingcheng=:mc"));
    users.setParam(QStringLiteral("mc"), Value(user));
    users.open();
    const int kouling = users.requireField(QStringLiteral("kouling"));
    QStringList plainMatches;
    bool admitted = false;
    bool hashChecked = false;
    std::optional<Error> refused;
    {
        struct CloseGuard {
            Query &q;
            ~CloseGuard() { q.close(); }
        } guard{users};
        for (int row = 0; row < users.rowCount(); ++row) {
            const QString stored = users.valueAt(row, kouling).asText();
            bool matched = false;
            try {
                hashChecked = hashChecked || password::isHash(stored);
                matched = password::matches(stored, typed);
            } catch (const Error &error) {
                // A record refused as too costly matches nothing; the other rows still count.
                if (!refused)
                    refused = error;
                continue;
            }
            if (matched) {
                admitted = true;
                if (!password::isHash(stored))
                    plainMatches << stored;
            }
            onRow(matched);
        }
    }
    // An unknown name takes as long as a known one: the time of an answer tells nothing.
    if (!hashChecked)
        password::spendCheckTime(typed);
    if (!admitted && refused)
        throw *refused;
    for (const QString &stored : plainMatches)
        upgradeStoredPassword(database, user, typed, stored);
    return admitted;
}
