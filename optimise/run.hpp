// One run of rdglopt: a plotter stream in, the optimised stream out.
#pragma once

#include <string_view>
#include <vector>

#include "io/run_io.hpp"

namespace zmf::optimise {

// Returns the exit status: 0 done, 1 a failure (nothing is written, and a file named as the
// output is unchanged), 2 a usage error.
int run_optimiser(const std::vector<std::string_view>& args, zmf::io::RunIo& io);

}  // namespace zmf::optimise
