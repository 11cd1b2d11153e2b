#pragma once

#include <QString>
#include <QtGlobal>

#include "data/value.h"

// 净重 of a ticket, in Value's decimal units: the heavier weighing minus the lighter one, whichever
// column (毛重 or 皮重) each was entered in.
qint64 netWeightUnits(qint64 grossUnits, qint64 tareUnits);

// The capitals (大写) of a net weight's text; none for no net weight.
Value capitalsOf(const QString &netText);
// The capitals of a net weight as computed, in Value's decimal units; none for no net weight.
Value capitalsOf(const Value &net);
