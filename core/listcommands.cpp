/*
 * Runs changes to a list as guarded sequences with the commit last, so an error in an earlier step
 * is shown and the commit is skipped.
 */
#include "core/listcommands.h"

#include "core/dialogs.h"
#include "core/guarded.h"
#include "data/connection.h"
#include "data/query.h"

namespace listcommands {

void appendAndApply(Query &list, Dialogs &dialogs, MessageStyle errorStyle,
                    const std::function<void()> &fill) {
    runGuarded(dialogs, errorStyle, [&] {
        list.append();
        // If this throws, neither the write nor the commit below runs.
        fill();
        list.applyUpdates();
        list.transaction().commitRetaining();
    });
}

void apply(Query &list, Dialogs &dialogs, MessageStyle errorStyle) {
    // The result is dropped here; TicketRegister::save() asks hasUnsavedWork() afterwards to learn
    // whether the write succeeded.
    runGuarded(dialogs, errorStyle, [&] {
        list.applyUpdates();
        list.transaction().commitRetaining();
    });
}

void deleteCurrent(Query &list, Dialogs &dialogs, const QString &question) {
    if (!list.isActive() || list.isEmpty())
        return;
    if (dialogs.messageBox(question, QStringLiteral("提示"), MessageStyle::Question) != Answer::Yes)
        return;
    runGuarded(dialogs, MessageStyle::Error, [&] {
        list.deleteRow();
        list.applyUpdates();
        list.transaction().commitRetaining();
    });
}

}  // namespace listcommands
