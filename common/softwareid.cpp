#include "common/softwareid.h"

#include "buildcommit.h"

namespace softwareid {

QString version() {
    return QStringLiteral(BANGDAN_VERSION);
}

QString build() {
    return QStringLiteral(BANGDAN_BUILD);
}

}  // namespace softwareid
