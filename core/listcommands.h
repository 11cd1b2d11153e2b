#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "core/dialogs.h"
#include "data/query.h"

// The guarded commands that the ticket register and the lookup lists editor share: each runs
// its data steps and shows a caught error's text under "错误" with the given style.
namespace listcommands {

// Writes every pending change and commits; a save the server undid because another station's
// crossed it (DatabaseError::Kind::Conflict) is made once more. Errors escape.
void applyAndCommit(Query &list);
// As applyAndCommit(), except that rows another station or program changed since they were
// read stay pending while every other change is written and committed
// (Query::applyUpdatesExceptStale); returns the rows kept back.
std::vector<Query::StaleRow> applyAndCommitExceptStale(Query &list);
// Appends a row, lets `fill` set it, writes every pending change and commits.
void appendAndApply(Query &list, Dialogs &dialogs, MessageStyle errorStyle,
                    const std::function<void()> &fill);
// Writes every pending change and commits.
void apply(Query &list, Dialogs &dialogs, MessageStyle errorStyle);
// Asks `question`; on Yes deletes the current row, writes every pending change and commits.
// An empty or closed list asks nothing.
void deleteCurrent(Query &list, Dialogs &dialogs, const QString &question);

}  // namespace listcommands
