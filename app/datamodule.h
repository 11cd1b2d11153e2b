#pragma once

#include "data/connection.h"

// The shared connection and the one transaction that every query of the program uses.
class TDataModule1 {
public:
    TDataModule1() : SQLTransaction1(SQLite3Connection1) {}

    Connection SQLite3Connection1;
    Transaction SQLTransaction1;
};
