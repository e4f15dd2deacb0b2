// The colours a pen may be given: #rgb, #rrggbb, or one of SVG's 147 colour names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zmf::preview {

// The value (0xrrggbb) of a colour as a pen may be given it: #rgb, #rrggbb, or an SVG colour
// name in lower case; nullopt for any other text.
std::optional<uint32_t> colour_value(std::string_view colour);

}  // namespace zmf::preview
