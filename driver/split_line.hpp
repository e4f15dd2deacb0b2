// The line splitter: keeps the lines that begin with a command letter and cuts them into
// their fields or text.
#pragma once

#include <string_view>

#include "translator/split_line_result.hpp"

namespace zmf::driver {

// Splits line (its text up to any NUL byte) into out. Returns false when the line is dropped:
// empty, or not beginning with one of the
// translator's command letters.
bool split_line(std::string_view line, translator::SplitLine& out);

}  // namespace zmf::driver
