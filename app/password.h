#pragma once

#include <QString>

// Passwords are kept as salted hashes. A stored value that is not a hash (a file made
// elsewhere) is still honoured by exact comparison until it is replaced.
namespace password {

QString hash(const QString &plain);
bool isHash(const QString &stored);
// Exact comparison: letter case and spaces count; an empty stored value admits the empty text.
bool matches(const QString &stored, const QString &typed);

}  // namespace password
