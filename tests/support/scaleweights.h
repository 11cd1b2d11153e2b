#pragma once

#include <QString>

#include "common/weight.h"
#include "core/scale/framedecoder.h"

// The weight a display text such as "12.340" stands for in a register in tonnes, as the reader
// hands it on beside the text.
inline Weight weightOf(const QString &text) {
    const std::optional<weightframe::DisplayNumber> n = weightframe::parseNumber(text);
    return n ? Weight::fromDigits(n->digits, n->places) : Weight{};
}

// A state's display text and its number together, as the reader sets them.
template <typename State>
void showWeight(State &state, const QString &text) {
    state.text = text;
    state.weight = weightOf(text);
}
