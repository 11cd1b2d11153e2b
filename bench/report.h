#pragma once

#include <QString>
#include <string>

struct MeasureArgs;

struct RunOptions {
    std::string only;  // the letters of the figures to measure; empty for all
    int rounds = 5;
    int warmRuns = 0;  // 0: as many as each figure needs
    // The PostgreSQL column's server: "" for a throwaway cluster, "none", or a URI.
    std::string server;
};

// Measures every figure round by round, each side in a process of its own, on copies of
// `file` (and for the PostgreSQL column on a server holding the same tickets), and prints the
// tables with their verdicts.
int runBench(const QString &file, const RunOptions &options);

// The child's part: one measurement, printed as "value rows".
int runMeasure(const std::string &name, const MeasureArgs &args);
