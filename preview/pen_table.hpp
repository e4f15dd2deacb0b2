// A plotter's pen table as the owner writes it, "1=black/0.3,2=red": for each pen named, its
// colour and its stroke width in millimetres. The station, the SVG reader and the preview read
// the same table, into the one pen table (rdgl/pen_table.hpp) that every program takes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "io/result.hpp"
#include "rdgl/pen_table.hpp"

namespace zmf::preview {

// The pens with the colours the table named (empty where it named none: the page then names
// the pen's usual colour, and the SVG reader gives that pen no colour).
struct NamedPens {
    rdgl::PenTable table;
    std::array<std::string, 9> named_colours;
};

// "1=black/0.3,2=red" as the pens over base (what it does not name stays as base has it);
// a failure says which is no pen, colour or width the preview can draw.
zmf::io::Result<NamedPens> read_pen_table(std::string_view text, const rdgl::PenTable& base = {});

}  // namespace zmf::preview
