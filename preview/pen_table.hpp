// A plotter's pen table as the owner writes it, "1=black/0.3,2=red": for each pen named, its
// colour and its stroke width in millimetres. The station, the SVG reader and the preview read
// the same table.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "io/result.hpp"
#include "preview/picture_frame.hpp"

namespace rdgl::preview {

// The preview's pens, with the colours the table named (empty where it named none: the page
// then names the pen's usual colour, and the SVG reader gives that pen no colour).
struct PenTable {
    PictureOptions picture;
    std::array<std::string, 9> named_colours;
};

// "1=black/0.3,2=red" as a pen table; a failure says which is no pen, colour or width the
// preview can draw.
zmf::Result<PenTable> read_pen_table(std::string_view text);

}  // namespace rdgl::preview
