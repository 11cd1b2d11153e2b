#pragma once

#include <vector>

#include "forms/common/windowkeys.h"

// The keys of "输入信息", the lookup lists editor, in one place: the dialog takes its shortcuts
// and tooltips from this table, and a list of keys can show it under "输入信息".
const std::vector<WindowKey> &lookupListsKeys();
