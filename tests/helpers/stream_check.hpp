// Checks the shape of a plotter stream: every label complete up to its ETX, every other
// instruction ended by ";\r\n", except a line-to list still open at the end or cut short by
// an initialise instruction.
#pragma once

#include <string_view>

namespace zmf::test {

// Returns nullptr when the stream is well formed, else a short description of the fault.
const char* check_stream(std::string_view stream);

}  // namespace zmf::test
