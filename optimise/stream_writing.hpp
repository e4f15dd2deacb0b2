// Writing the optimised stream: each section's elements in their new order, each after the
// state instructions and the pen-up move it needs, and each barrier where it was, after the
// state the input has there.
#pragma once

#include <string>
#include <vector>

#include "optimise/plot.hpp"
#include "optimise/travel.hpp"

namespace zmf::optimise {

// orders holds, for each of the plot's sections, its elements in the order to draw them.
std::string write_stream(const Plot& plot, const std::vector<std::vector<Visit>>& orders);

}  // namespace zmf::optimise
