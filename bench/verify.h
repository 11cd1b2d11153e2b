#pragma once

#include <QString>

// Times `bangdan-bench verify`: the check of a register of `tickets` generated tickets and their
// record (a 起点 row each, a change of every tenth and a print of every twentieth). The register
// is made at `file` when it does not exist yet, and kept for the next run.
int runVerifyBench(const QString &file, long tickets);
