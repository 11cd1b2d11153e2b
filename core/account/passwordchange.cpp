#include "core/account/passwordchange.h"

#include "core/account/password.h"
#include "core/database.h"
#include "core/dialogs.h"
#include "data/query.h"
#include "data/statement.h"

void changeOperatorPassword(Database &database, Dialogs &dialogs) {
    const auto oldPassword =
        dialogs.inputBox(QStringLiteral("输入"), QStringLiteral("原口令："), QString(), true);
    if (!oldPassword)
        return;

    Query check(database.transaction());
    check.setSql(QStringLiteral("select kouling from yonghu where mingcheng='操作员'"));
    check.open();
    if (check.isEmpty())
        return;
    if (!password::matches(check.valueAt(0, 0).asText(), *oldPassword)) {
        dialogs.messageBox(QStringLiteral("你输入的口令不正确！"), QStringLiteral("错误"),
                           MessageStyle::Warning);
        return;
    }
    const auto newPassword =
        dialogs.inputBox(QStringLiteral("输入"), QStringLiteral("新口令："), QString(), true);
    if (!newPassword)
        return;
    // Asked twice: a typing slip must not lock the operator out.
    const auto repeated = dialogs.inputBox(QStringLiteral("输入"),
                                           QStringLiteral("再次输入新口令："), QString(), true);
    if (!repeated)
        return;
    if (*repeated != *newPassword) {
        dialogs.messageBox(QStringLiteral("两次输入的新口令不一致"), QStringLiteral("错误"),
                           MessageStyle::Warning);
        return;
    }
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
