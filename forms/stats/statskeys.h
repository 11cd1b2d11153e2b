#pragma once

#include <vector>

#include "forms/common/windowkeys.h"

// The keys of "统计", in one place: the window takes its shortcuts and tooltips from this
// table, and a list of keys can show it under "统计".
const std::vector<WindowKey> &statsKeys();
