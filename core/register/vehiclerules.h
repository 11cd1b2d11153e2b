#pragma once

#include <QString>

class TicketRegister;

// The vehicle records at work on the register's tickets:
// - a plate entered on a ticket without weights fills its empty customer, goods and grade from
//   the plate's record (`fillDefaults`, run by the window once the plate's edit is over);
// - a gross weight above the plate's rated load is taken only when the operator says so;
// - a gross weighed for a ticket without a tare offers the plate's stored tare while it is
//   valid, which completes the ticket in one weighing; an expired one is offered with No as the
//   default answer, its date named; a plate entered after the gross is offered its tare too;
// - "存为预置皮重" stores the current ticket's tare as its plate's.
class VehicleRules {
public:
    explicit VehicleRules(TicketRegister &tickets);
    VehicleRules(const VehicleRules &) = delete;
    VehicleRules &operator=(const VehicleRules &) = delete;

    // On a ticket that lacks a weight: fills its empty customer, goods and grade from the plate's
    // record.
    void fillDefaults();
    // On a ticket with a gross and no tare: offers the plate's stored tare.
    void offerStoredTare();
    // "存为预置皮重": asks first when the plate already has a stored tare; says why nothing was
    // stored (no ticket, no plate, no tare).
    void storeCurrentTare();

private:
    bool mayAcceptWeight(const QString &field);
    void offerStoredTare(int field);
    void status(const QString &text);

    TicketRegister &register_;
    bool offering_ = false;
};
