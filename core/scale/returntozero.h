#pragma once

#include <QString>

struct ScaleState;

// One weighing a visit: once a weight from the scale went into a ticket, the next one may go in
// only after the indicator has shown an empty scale (a reading below the floor) in between, so
// that a truck that never left cannot be weighed twice, its gross written again as its tare.
// Typed weights and stored tares are no weighings. The first weight after start-up needs no
// earlier return.
class ReturnToZero {
public:
    // The refusal in the status bar's words.
    static QString refusal();

    // A state a reader showed: a fresh, counted reading below `floorTonnes`, or zero, is an
    // empty scale.
    void observe(const ScaleState &state, double floorTonnes);
    // The scale has been empty since the last weighing (or none was made yet).
    bool emptySinceLastWeighing() const { return emptySince_; }

    // A weight from the scale went into `field` of ticket `ticket`.
    void weighed(const QString &ticket, const QString &field);
    // The last weighing, to tell whether it still stands in its ticket.
    const QString &lastTicket() const { return lastTicket_; }
    const QString &lastField() const { return lastField_; }

private:
    bool emptySince_ = true;
    QString lastTicket_;
    QString lastField_;
};
