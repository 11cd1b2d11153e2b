#pragma once

#include <QString>

// How long a register's first start with the chained record takes: the file's record is taken
// out (as a file from before it has none), then one start row a ticket is written and
// committed, as the program's first start does. Changes FILE; prints the time.
int runRecordStartBench(const QString &file);
