#pragma once

#include <QString>
#include <string>

struct UnfinishedOptions {
    int plates = 24;  // plates with unfinished tickets, and as many without
    int warmRuns = 11;
    // The server: "" for a throwaway cluster, "none", or the URI of an empty database.
    std::string server;
};

// Times the question asked as a plate is typed on a new ticket (the register's
// unfinishedTicketOf) on a copy of `file` and on a server holding the same tickets, for plates
// with unfinished tickets and plates without, and prints each engine's query plan.
int runUnfinishedBench(const QString &file, const UnfinishedOptions &options);
