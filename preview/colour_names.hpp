// The colour names of SVG, which a pen's colour may be given as.
#pragma once

#include <string_view>

namespace rdgl::preview {

// Whether name (in lower case) is one of SVG's 147 colour names.
bool is_svg_colour_name(std::string_view name);

}  // namespace rdgl::preview
