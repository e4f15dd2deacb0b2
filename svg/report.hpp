// What svg2rd says besides its stream: the warnings of a conversion (what was left out or
// cut, and why) and --report (the colours found, their pens and lengths).
#pragma once

#include <string>
#include <vector>

#include "svg/conversion.hpp"

namespace zmf::svg {

// One line each, "svg2rd: 'NAME': ...\n".
std::vector<std::string> warning_lines(const std::string& name, const SvgResult& result);

std::string format_report(const std::string& name, const SvgResult& result);

}  // namespace zmf::svg
