// The colour names of SVG, which a pen's colour may be given as, and their values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rdgl::preview {

// Whether name (in lower case) is one of SVG's 147 colour names.
bool is_svg_colour_name(std::string_view name);

// The value of an SVG colour name (0xrrggbb), or nullopt for any other text.
std::optional<uint32_t> svg_colour_value(std::string_view name);

}  // namespace rdgl::preview
