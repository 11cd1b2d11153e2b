#pragma once

#include "core/record/chain.h"
#include "core/register/vehicles.h"
#include "data/query.h"

class Clock;
class Database;
class Dialogs;

// The vehicle records as the vehicles window keeps them: read in plate order, added, changed,
// deleted, and saved with a check that every record names its plate and that no changed record
// holds a tare that could not be used.
class VehicleList {
public:
    VehicleList(Database &database, Dialogs &dialogs, const Clock &clock);

    Query &rows() { return rows_; }
    // Who is signed in: a changed stored tare's record names them.
    void setOperatorName(const QString &name) { operatorName_ = name; }

    // Reads the records. A database without the table (a server not upgraded yet) is said in
    // a message, and false returned.
    bool open();
    // Starts a record for a plate to be typed.
    void add();
    // Writes the changes and commits; a record without a plate, or with a negative validity,
    // or a changed record whose tare could not be used (vehicles::Vehicle::tareProblemAt), is
    // said and nothing is written. True when nothing unsaved is left.
    bool save();
    // Why the tare of `row` could not be used now, as "预置皮重无效：不是数字"; empty when it
    // can or none is stored.
    QString tareNote(int row) const;
    void deleteCurrent();
    // Before the window closes: asks about unsaved changes (Yes saves, No drops them); false
    // when the operator cancels or the save fails.
    bool mayClose();

private:
    // The first problem of the records as they would be saved; empty when none.
    QString problem() const;
    bool hasUnsavedWork() const;

    vehicles::Vehicle vehicleAt(int row) const;
    bool changed(int row) const;

    Database &database_;
    Dialogs &dialogs_;
    const Clock &clock_;
    QString operatorName_;
    Query rows_;
    // A saved record whose 皮重 or 皮重日期 changed is appended as a 预置皮重 row, in its apply.
    chain::Appender appender_;
};
