#pragma once

#include <QString>
#include <optional>

#include "core/scale/returntozero.h"
#include "core/scale/scalestate.h"
#include "core/scale/weightquestions.h"

class Query;
class TicketRegister;

// "过磅" on the register (F3): the weight the scale shows goes into the current ticket without
// the weighing dialog, under the same checks as the dialog's "确认".

// Why the scale's state at this moment cannot go on a ticket, in the status bar's words; empty
// when it can. `shown` is the weight the operator sees: a reading that has moved on since is
// not written unseen.
QString scaleWeighingRefusal(const ScaleState &now, const QString &shown);

// The weight of the current ticket a scale weight goes to: 毛重 while it is empty, else 皮重
// while that is empty; none when both hold a weight or no list is open. On an empty list, 毛重
// (of the ticket the weight starts).
std::optional<QString> firstMissingWeight(const Query &tickets);

// The questions a confirmed weight is asked (below the floor, net on the indicator, 毛重 below
// 皮重), against the current ticket's other weight; on Yes to each the weight is written into
// the current ticket, or into a new one on an empty list. False when a question was answered No:
// nothing is written then, and the row is not even put in edit.
bool enterConfirmedWeight(TicketRegister &ticketRegister, const ConfirmedWeight &weight,
                          double floorTonnes);

// The return-to-zero rule for a weight from the scale about to go into the current list: its
// refusal, empty when the weight may go in. A weighing taken back out of its ticket (the edit
// cancelled, the weight cleared) no longer counts, so the truck still on the deck can be weighed
// again.
QString returnToZeroRefusal(const ReturnToZero &rule, const Query &tickets);
// After a weight from the scale was written into the current ticket's `field`.
void noteWeighing(ReturnToZero &rule, const Query &tickets, const QString &field);

struct ScaleWeighingResult {
    bool written = false;
    QString status;  // what the status bar says
};

// The whole command: refuses (saying why) a state that is not a fresh, settled weight the
// ticket can take, a ticket whose weights are both in, or a second weighing without an empty
// scale in between; asks before it weighs a ticket without a plate; otherwise asks and writes
// as "确认" does, and notes the weighing in `rule`.
ScaleWeighingResult weighFromScale(TicketRegister &ticketRegister, ReturnToZero &rule,
                                   const ScaleState &now, const QString &shown, double floorTonnes);
