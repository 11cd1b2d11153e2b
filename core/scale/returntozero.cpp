#include "core/scale/returntozero.h"

#include "core/scale/scalestate.h"

QString ReturnToZero::refusal() {
    return QStringLiteral("秤未回零：请等车辆下磅后再过磅");
}

void ReturnToZero::observe(const ScaleState &state, double floorTonnes) {
    // Only a reading the line proved and that is live counts: a stale figure or an overload
    // says nothing about the deck now.
    if (emptySince_ || !state.fresh || state.overload)
        return;
    // Zero is an empty deck whatever the floor, which a site may have set to 0.
    if (state.weight.inUnits() < floorTonnes || state.weight.thousandths <= 0)
        emptySince_ = true;
}

void ReturnToZero::weighed(const QString &ticket, const QString &field) {
    emptySince_ = false;
    lastTicket_ = ticket;
    lastField_ = field;
}
