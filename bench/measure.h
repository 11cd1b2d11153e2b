#pragma once

#include <QString>
#include <string>

// One measurement, made in a process of its own so that a cold figure starts with a fresh heap.
struct Sample {
    double value = 0;  // milliseconds, or megabytes (10^6 bytes) for memory
    long rows = 0;     // rows found, or rows written
};

// A child's printed "value rows" read back.
Sample parseSample(const std::string &printed);

struct MeasureArgs {
    QString file;
    QString text;  // the text searched for
    // 0: the work once, the first time in this process; n > 0: the median of n timed runs
    // after one untimed run.
    int warm = 0;
};

// Runs the measurement `name` ("open.ours", "search.floor", "memory.qtable", ...). Throws for
// an unknown name and when the program reported an error.
Sample measure(const std::string &name, const MeasureArgs &args);

// The customer text the bench searches for: the generated customers of this town bring about a
// tenth of the tickets.
inline QString customerSearchText() {
    return QStringLiteral("开封");
}
