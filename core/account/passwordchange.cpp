#include "core/account/passwordchange.h"

#include <optional>

#include "core/account/password.h"
#include "core/account/serverpasswords.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "core/site/serverschema.h"
#include "data/query.h"
#include "data/statement.h"

namespace {

const QString operatorName = QStringLiteral("操作员");

void sayWrongPassword(Dialogs &dialogs) {
    dialogs.messageBox(QStringLiteral("你输入的口令不正确！"), QStringLiteral("错误"),
                       MessageStyle::Warning);
}

// The new password, asked twice: a typing slip must not lock the operator out.
std::optional<QString> askNewPassword(Dialogs &dialogs) {
    const auto newPassword =
        dialogs.inputBox(QStringLiteral("输入"), QStringLiteral("新口令："), QString(), true);
    if (!newPassword)
        return std::nullopt;
    const auto repeated = dialogs.inputBox(QStringLiteral("输入"),
                                           QStringLiteral("再次输入新口令："), QString(), true);
    if (!repeated)
        return std::nullopt;
    if (*repeated != *newPassword) {
        dialogs.messageBox(QStringLiteral("两次输入的新口令不一致"), QStringLiteral("错误"),
                           MessageStyle::Warning);
        return std::nullopt;
    }
    return newPassword;
}

// On a server that keeps the passwords behind its functions: the old password is proved to
// the server, which stores the new hash only for that proof.
void changeOnServer(Database &database, Dialogs &dialogs, const QString &oldPassword) {
    Connection &server = database.connection();
    const std::vector<serverpasswords::Form> forms = serverpasswords::formsOf(server, operatorName);
    if (forms.empty())
        return;
    const QString proof = password::proof(forms.front().form, forms.front().hashChars, oldPassword);
    if (!serverpasswords::matches(server, operatorName, proof)) {
        sayWrongPassword(dialogs);
        return;
    }
    const std::optional<QString> newPassword = askNewPassword(dialogs);
    if (!newPassword)
        return;
    Transaction &transaction = database.transaction();
    {
        Savepoint change(transaction);
        if (!serverpasswords::change(server, operatorName, proof, password::hash(*newPassword))) {
            // Changed at another station meanwhile.
            sayWrongPassword(dialogs);
            return;
        }
        change.release();
    }
    transaction.commitRetaining();
}

}  // namespace

void changeOperatorPassword(Database &database, Dialogs &dialogs) {
    const auto oldPassword =
        dialogs.inputBox(QStringLiteral("输入"), QStringLiteral("原口令："), QString(), true);
    if (!oldPassword)
        return;
    if (serverschema::hasPasswordFunctions(database.connection())) {
        changeOnServer(database, dialogs, *oldPassword);
        return;
    }

    Query check(database.transaction());
    check.setSql(QStringLiteral("select kouling from yonghu where mingcheng='操作员'"));
    check.open();
    if (check.isEmpty())
        return;
    if (!password::matches(check.valueAt(0, 0).asText(), *oldPassword)) {
        sayWrongPassword(dialogs);
        return;
    }
    const std::optional<QString> newPassword = askNewPassword(dialogs);
    if (!newPassword)
        return;
    check.close();

    // A failed update leaves nothing in the open transaction, and a failed commit undoes it:
    // no later commit stores the new password behind the operator's back.
    Transaction &transaction = database.transaction();
    {
        Savepoint change(transaction);
        Statement update(database.connection(),
                         QStringLiteral("update yonghu set kouling=:kl where mingcheng='操作员'"));
        update.bind(1, Value(password::hash(*newPassword)));
        update.execute();
        change.release();
    }
    transaction.commitRetaining();
}
