#pragma once

#include <utility>
#include <vector>

// Nanoseconds per conversion of the program's daxie and of the floor (the capitals built
// straight from the digits of the number text), one pair per round. Throws when the two give
// different capitals.
std::vector<std::pair<double, double>> daxieRounds(int rounds);
