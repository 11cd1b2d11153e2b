#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

#include "common/weight.h"

// A weight confirmed from the scale, before it is written into a ticket.
struct ConfirmedWeight {
    QString field;     // 毛重 or 皮重
    QString text;      // as the weighing dialog showed it, in tonnes
    Weight weight;     // the same as a number
    bool net = false;  // the indicator marked it as net (its own tare taken off)
};

// The questions the operator answers before a confirmed weight is written, in the order they
// are asked; the weight is written only when every one is answered Yes. None for a weight the
// ticket takes as it is. Asked for: a weight below `floorTonnes` (an empty scale), a reading the
// indicator marks as net, and a second weight that leaves 毛重 below 皮重. `otherWeight` is the
// ticket's other weight in Value's decimal units, none while it is empty.
QStringList confirmedWeightQuestions(const ConfirmedWeight &weight,
                                     std::optional<qint64> otherWeight, double floorTonnes);
