#pragma once

#include <QString>

#include "common/error.h"

class Connection;
class Transaction;

// The settings a whole site shares, kept in its database so that every station of the site
// shows the same: the product page the print command opens in the browser, and the support
// line at the bottom of the ticket preview. Table shezhi holds one row a setting, by name; a
// database without the table or the row has the setting empty, and then no page is opened and
// no line is shown (a new register sets neither).
namespace sitesettings {

inline const QString Table = QStringLiteral("shezhi");
// The rows' names.
inline const QString ProductPageName = QStringLiteral("产品页");
inline const QString ContactLineName = QStringLiteral("技术支持");
// The characters a setting holds: its column's length on either engine.
inline constexpr int maxLength = 200;

struct Settings {
    QString productPage;  // an http:// or https:// address, or empty
    QString contactLine;  // one line of text, or empty
    bool operator==(const Settings &) const = default;
};

// A value the site's settings do not take; the text says why, for the operator.
class SettingError : public Error {
public:
    using Error::Error;
};

// At start-up: adds the table to a database file that lacks it (as the vehicle records are
// added). Never throws.
void addTableIfMissing(Transaction &transaction);

// True when the database has the table: a server that has not been upgraded lacks it, and the
// program then works with both settings empty.
bool present(Connection &connection);

// Why the settings cannot be kept on a database without the table, for the operator.
QString absentText(Connection &connection);

// Both settings as stored; empty for a missing row, and both empty without the table. Throws
// DatabaseError only when the database cannot be read at all.
Settings read(Connection &connection);

// What is wrong with the value as a setting; empty when it may be stored. The product page is
// empty or an absolute http:// or https:// address with a host (common/weburl.h); the
// support line is at most maxLength characters on a single line. Both are taken trimmed.
QString productPageProblem(const QString &address);
QString contactLineProblem(const QString &line);

// Stores both settings (trimmed; an empty one removes its row) and commits them at once, as
// the program's other settings are committed. Throws SettingError for a value the problems
// above refuse, before anything is written; DatabaseError when the database has no table
// (absentText) or refuses the write, which is then undone.
void store(Transaction &transaction, const Settings &settings);

}  // namespace sitesettings
