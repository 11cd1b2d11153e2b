#pragma once

#include <QString>

// The program's software identification, shown on command (--version, 帮助 → 关于), stored
// with every record it writes and printed on every ticket. The build defines the version (the
// project's, which is the package's) and the commit it was built from.
namespace softwareid {

inline QString name() {
    return QStringLiteral("岚拓磅单打印系统");
}
// "0.2.0": the project's version, which the package carries too.
QString version();
// The commit the program was built from ("3f2a9c1d0b4e", "…-dirty" for a tree with
// uncommitted changes), "unknown" for a tree outside git.
QString build();

}  // namespace softwareid
