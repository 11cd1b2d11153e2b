#include "core/account/serverpasswords.h"

#include "data/connection.h"
#include "data/statement.h"

namespace serverpasswords {

std::vector<Form> formsOf(Connection &server, const QString &user) {
    Statement forms(server, QStringLiteral("SELECT form, hash_chars FROM bangdan_kouling_form(?)"));
    forms.bind(1, Value(user));
    std::vector<Form> found;
    while (forms.step())
        found.push_back(
            {forms.isNull(0) ? QString() : forms.value(0, FieldKind::Text).asText(),
             forms.isNull(1) ? 0 : int(forms.value(1, FieldKind::Integer).asInteger())});
    return found;
}

bool matches(Connection &server, const QString &user, const QString &proof) {
    Statement check(server, QStringLiteral("SELECT bangdan_kouling_matches(?, ?)::int"));
    check.bind(1, Value(user));
    check.bind(2, Value(proof));
    return check.step() && check.value(0, FieldKind::Integer).asInteger() != 0;
}

bool change(Connection &server, const QString &user, const QString &proof, const QString &newHash) {
    Statement update(server, QStringLiteral("SELECT bangdan_kouling_change(?, ?, ?)::int"));
    update.bind(1, Value(user));
    update.bind(2, Value(proof));
    update.bind(3, Value(newHash));
    const bool changed = update.step() && update.value(0, FieldKind::Integer).asInteger() != 0;
    update.reset();
    return changed;
}

}  // namespace serverpasswords
