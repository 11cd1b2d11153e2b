#pragma once

#include <QString>

// The program's software identification, shown on command (--version, 帮助 → 关于), stored
// with every record it writes and printed on every ticket. The build defines the version (the
// project's, which is the package's) and the commit it was built from.
namespace softwareid {

inline QString name() {
    return QStringLiteral("岚拓磅单打印系统");
}
inline QString version() {
    return QStringLiteral(BANGDAN_VERSION);
}
inline QString build() {
    return QStringLiteral(BANGDAN_BUILD);
}

}  // namespace softwareid
