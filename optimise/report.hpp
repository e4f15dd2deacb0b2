// What --report prints: the plot's costs before and after, and the barriers.
#pragma once

#include <string>

#include "optimise/optimiser.hpp"

namespace zmf::optimise {

std::string format_report(const OptimiseResult& result);

// A barrier as a person reads it: "IN (the plotter's initialisation)".
std::string describe(const BarrierNote& note);

}  // namespace zmf::optimise
