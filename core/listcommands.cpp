#include "core/listcommands.h"

#include "core/dialogs.h"
#include "core/guarded.h"
#include "data/connection.h"
#include "data/errors.h"
#include "data/query.h"

namespace listcommands {

void applyAndCommit(Query &list) {
    try {
        list.applyUpdates();
        list.transaction().commitRetaining();
    } catch (const DatabaseError &error) {
        if (error.kind() != DatabaseError::Kind::Conflict)
            throw;
        // The server undid this save so that the other station's could go through; its
        // changes are pending again, and now only wait for that one to end.
        list.applyUpdates();
        list.transaction().commitRetaining();
    }
}

void appendAndApply(Query &list, Dialogs &dialogs, MessageStyle errorStyle,
                    const std::function<void()> &fill) {
    runGuarded(dialogs, errorStyle, [&] {
        list.append();
        fill();
        applyAndCommit(list);
    });
}

void apply(Query &list, Dialogs &dialogs, MessageStyle errorStyle) {
    runGuarded(dialogs, errorStyle, [&] { applyAndCommit(list); });
}

void deleteCurrent(Query &list, Dialogs &dialogs, const QString &question) {
    if (!list.isActive() || list.isEmpty())
        return;
    if (dialogs.messageBox(question, QStringLiteral("提示"), MessageStyle::Question) != Answer::Yes)
        return;
    runGuarded(dialogs, MessageStyle::Error, [&] {
        list.deleteRow();
        applyAndCommit(list);
    });
}

}  // namespace listcommands
