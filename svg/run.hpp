// One run of svg2rd: an SVG document in, the plotter stream out.
#pragma once

#include <string_view>
#include <vector>

#include "io/run_io.hpp"

namespace zmf::svg {

// Returns the exit status: 0 done, 1 a failure (the message names the file; nothing is
// written, and a file named as the output is unchanged), 2 a usage error.
int run_svg2rd(const std::vector<std::string_view>& args, zmf::io::RunIo& io);

}  // namespace zmf::svg
