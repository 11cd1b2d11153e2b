#include "core/listcommands.h"

#include "core/dialogs.h"
#include "core/guarded.h"
#include "data/connection.h"
#include "data/errors.h"
#include "data/query.h"

namespace listcommands {

namespace {

std::vector<Query::StaleRow> writeAndCommit(Query &list, bool keepStale) {
    std::vector<Query::StaleRow> stale;
    if (keepStale)
        stale = list.applyUpdatesExceptStale();
    else
        list.applyUpdates();
    list.transaction().commitRetaining();
    return stale;
}

std::vector<Query::StaleRow> commitOnceMore(Query &list, bool keepStale) {
    try {
        return writeAndCommit(list, keepStale);
    } catch (const DatabaseError &error) {
        if (error.kind() != DatabaseError::Kind::Conflict)
            throw;
        // The server undid this save so that the other station's could go through; its
        // changes are pending again, and now only wait for that one to end.
        return writeAndCommit(list, keepStale);
    }
}

}  // namespace

void applyAndCommit(Query &list) {
    commitOnceMore(list, false);
}

std::vector<Query::StaleRow> applyAndCommitExceptStale(Query &list) {
    return commitOnceMore(list, true);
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
