#pragma once

#include <QColor>
#include <QString>

#include "core/register/weightorigins.h"
#include "forms/common/dbgrid.h"

// How the windows show where a weight came from, the same in the grid and beside the summary's
// weights: a typed weight in orange, a stored tare in blue, one from the scale unmarked.

// The mark's colour; invalid for a weight from the scale or of no known origin.
QColor weightMarkColor(WeightOrigin origin);
// What the origin is called: "秤", "手工" or "预置皮重"; empty for none known.
QString weightOriginName(WeightOrigin origin);
// A weight cell's mark: the colour in its corner and its name as the tooltip, which a weight
// from the scale has too.
DBGrid::CellMark weightCellMark(WeightOrigin origin);
