#include "core/register/netweight.h"

#include <cstdlib>

#include "numerals/daxie.h"

qint64 netWeightUnits(qint64 grossUnits, qint64 tareUnits) {
    return std::abs(tareUnits - grossUnits);
}

Value capitalsOf(const QString &netText) {
    return netText.isEmpty() ? Value() : Value(daxie(netText));
}

Value capitalsOf(const Value &net) {
    return net.isNull() ? Value() : Value(daxie(net.asDecimalUnits()));
}
