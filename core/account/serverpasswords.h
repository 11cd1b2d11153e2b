#pragma once

#include <QString>
#include <vector>

class Connection;

// The users' passwords on a server that keeps them behind its functions (see
// serverschema::hasPasswordFunctions): this station sees no stored hash, only what it needs
// to prove a typed password.
namespace serverpasswords {

struct Form {
    QString form;  // the stored hash without its last part; empty for a password kept as text
    int hashChars = 0;
};

// The forms of `user`'s stored passwords, in the stored order.
std::vector<Form> formsOf(Connection &server, const QString &user);

// True when a stored password of `user` is the one `proof` (password::proof) proves.
bool matches(Connection &server, const QString &user, const QString &proof);

// Stores `newHash` in every row of `user` when `proof` proves the first row's password; false,
// with nothing changed, otherwise.
bool change(Connection &server, const QString &user, const QString &proof, const QString &newHash);

}  // namespace serverpasswords
