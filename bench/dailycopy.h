#pragma once

#include <QString>

// The longest wait of a save while the day's automatic copy of `file` runs: a ticket's remark
// is saved and committed every `saveEveryMs` through the program's connection until the copy
// ends. Prints the figures; returns 0 when the copy was made.
int runDailyCopyBench(const QString &file, int saveEveryMs);
