#pragma once

#include <QString>

#include "data/connection.h"

// The program's one connection and the one transaction that every query uses.
class Database {
public:
    Database() : transaction_(connection_) {}

    Connection &connection() { return connection_; }
    Transaction &transaction() { return transaction_; }

    // The name this program works under on a register that several stations share (a server);
    // empty on a database file of this PC. Each station keeps its own scale settings.
    const QString &station() const { return station_; }
    void setStation(const QString &station) { station_ = station; }

private:
    QString station_;
    // Declared first: the transaction is bound to it.
    Connection connection_;
    Transaction transaction_;
};
