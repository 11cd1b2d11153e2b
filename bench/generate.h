#pragma once

#include <QString>

// Makes a database of `tickets` generated tickets at `path` (which must not exist yet).
int generate(const QString &path, long tickets);
