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
// What proves `typed` against a stored value of which only `form` is shown: the stored hash
// without its last part (its algorithm, costs and salt) and that part's length in characters.
// For a hash it is the hash `typed` yields with that salt and those costs, the stored text
// exactly when `typed` is the password; for a password kept as text (no form) the text typed.
// Throws Error, as matches() does, for a form that asks for an unreasonable cost.
QString proof(const QString &form, int hashChars, const QString &typed);
// Takes as long as matching `typed` against a stored hash, for a name with none.
void spendCheckTime(const QString &typed);

}  // namespace password
