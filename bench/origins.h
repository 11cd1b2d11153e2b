#pragma once

#include <QString>

// The weights' origins of a long ticket list, as the register's grid and its export read them
// from the weighing log: on a copy of `file` whose every ticket gets two log records, a list of
// its newest `listed` tickets.
int runOriginsBench(const QString &file, int listed);
