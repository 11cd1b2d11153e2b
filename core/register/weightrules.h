#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "common/weight.h"
#include "data/value.h"

class TicketRegister;
class WeighingRecorder;

// The weight rules of the register's current ticket: the check of every entered 毛重 and 皮重,
// its time stamp, the net weight and its capitals, and the weights that enter from the scale
// or a vehicle's stored tare.
class WeightRules {
public:
    // Runs on every assignment to a field of `ticketRegister`'s list; `recorder` learns where
    // the weights entered here came from.
    WeightRules(TicketRegister &ticketRegister, WeighingRecorder &recorder);
    WeightRules(const WeightRules &) = delete;
    WeightRules &operator=(const WeightRules &) = delete;

    // A weight confirmed in the weighing dialog, assigned to `field` (毛重 or 皮重) of the
    // current ticket under the weight rules; the weighing log records it as from the scale
    // unless it is changed by hand before it is saved.
    void enterScaleWeight(const QString &field, const Weight &weight);
    // The vehicle's stored tare, taken for the current ticket: written to 皮重 under the weight
    // rules with the time it was weighed, and recorded in the weighing log as a stored tare.
    void enterStoredTare(const Value &tare, const QDateTime &weighed);

    // Asked before a weight that passed the format check is taken (the vehicle records ask
    // about the rated load); false refuses it like a weight out of range, without a message.
    std::function<bool(const QString &field)> mayAcceptWeight;

    // The weight change rule, run for every assignment to a field of the current ticket.
    void applyWeightRules(int field);
    // Recomputes the capitals of every loaded ticket; run each time the list opens.
    void recomputeCapitals();

private:
    // Notes the current row's weights as they stand (outside a weight's own assignment).
    void noteShownWeights();
    // The value of weight `field` before the entry now being judged.
    Value weightBeforeEntry(int field) const;
    // Puts a refused weight back to its stored value; the reset asks no question of its own.
    void resetWeight(int field);
    void enterWeight(const QString &field, const Weight &weight, const QString &source);

    TicketRegister &register_;
    WeighingRecorder &recorder_;
    // The current row's weights as the operator last saw them, before the entry the weight
    // rule is judging: a new entry is compared with these.
    struct ShownWeights {
        int row = -1;
        Value gross;
        Value tare;
    };
    std::optional<ShownWeights> shownWeights_;
    bool resettingWeight_ = false;
    QString enteringSource_;  // the source of the weight being entered; empty when typed
    // The number being entered into a weight field; none while a weight is typed.
    struct EnteringWeight {
        int field;
        Weight weight;
    };
    std::optional<EnteringWeight> enteringWeight_;
};
