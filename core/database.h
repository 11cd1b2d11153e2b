#pragma once

#include "data/connection.h"

// The program's one connection and the one transaction that every query uses.
class Database {
public:
    Database() : transaction_(connection_) {}

    Connection &connection() { return connection_; }
    Transaction &transaction() { return transaction_; }

private:
    // Declared first: the transaction is bound to it.
    Connection connection_;
    Transaction transaction_;
};
