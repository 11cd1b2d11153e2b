#pragma once

#include "data/query.h"

class Database;
class Dialogs;

// The vehicle records as the vehicles window keeps them: read in plate order, added, changed,
// deleted, and saved with a check that every record names its plate.
class VehicleList {
public:
    VehicleList(Database &database, Dialogs &dialogs);

    Query &rows() { return rows_; }

    // Reads the records. A database without the table (a server not upgraded yet) is said in
    // a message, and false returned.
    bool open();
    // Starts a record for a plate to be typed.
    void add();
    // Writes the changes and commits; a record without a plate, or with a negative validity,
    // is said and nothing is written. True when nothing unsaved is left.
    bool save();
    void deleteCurrent();
    // Before the window closes: asks about unsaved changes (Yes saves, No drops them); false
    // when the operator cancels or the save fails.
    bool mayClose();

private:
    // The first problem of the records as they would be saved; empty when none.
    QString problem() const;
    bool hasUnsavedWork() const;

    Database &database_;
    Dialogs &dialogs_;
    Query rows_;
};
