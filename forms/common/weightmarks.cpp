#include "forms/common/weightmarks.h"

QColor weightMarkColor(WeightOrigin origin) {
    switch (origin) {
        case WeightOrigin::Typed:
            return QColor(230, 120, 0);
        case WeightOrigin::StoredTare:
            return QColor(30, 100, 220);
        default:
            return {};
    }
}

QString weightOriginName(WeightOrigin origin) {
    // A scale weight's name is the weighing log's; the others are what the ticket prints.
    return origin == WeightOrigin::Scale ? weightorigins::sourceOf(origin)
                                         : weightorigins::markOf(origin);
}

DBGrid::CellMark weightCellMark(WeightOrigin origin) {
    return {weightMarkColor(origin), weightOriginName(origin)};
}
