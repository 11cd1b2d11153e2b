#pragma once

#include <vector>

#include "forms/common/windowkeys.h"

// The keys of "车辆档案" in one place: the dialog takes its shortcuts and tooltips from this
// table, and "帮助 → 快捷键" lists it under "车辆档案".
const std::vector<WindowKey> &vehiclesKeys();
