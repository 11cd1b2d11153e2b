#pragma once

#include <QString>

// Passwords are kept as salted hashes. A stored value that is not a hash (a file made
// elsewhere) is still honoured by exact comparison until it is replaced.
namespace password {

QString hash(const QString &plain);
// A well-formed argon2 hash; any other text (a malformed one included) is a plain password.
bool isHash(const QString &stored);
// Exact comparison: letter case and spaces count; an empty stored value admits the empty text.
// Throws Error, with a message for the operator, for a hash that asks for an unreasonable cost.
bool matches(const QString &stored, const QString &typed);
// Takes as long as matching `typed` against a stored hash, for a name with none.
void spendCheckTime(const QString &typed);

}  // namespace password
