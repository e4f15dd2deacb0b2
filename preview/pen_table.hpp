// A plotter's pen table as the owner writes it, "1=black/0.3/20,2=red": for each pen named,
// its colour, its stroke width in millimetres and its speed in cm/s (each may be left out: a
// speed after an empty width, "3=green//5", keeps the width). The station, the SVG reader and
// the preview read the same table, into the one pen table (rdgl/pen_table.hpp) that every
// program takes.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "io/result.hpp"
#include "rdgl/pen_table.hpp"

namespace zmf::preview {

// The pens with the colours the table named (empty where it named none: the page then names
// the pen's usual colour, and the SVG reader gives that pen no colour), and the pens it gave
// a speed (which svg2rd writes after selecting the pen).
struct NamedPens {
    rdgl::PenTable table;
    std::array<std::string, 9> named_colours;
    std::array<bool, 9> named_speeds{};
};

// "1=black/0.3/20,2=red" as the pens over base (what it does not name stays as base has it);
// a failure says which is no pen, colour, width or speed the preview can draw or time.
zmf::io::Result<NamedPens> read_pen_table(std::string_view text, const rdgl::PenTable& base = {});

}  // namespace zmf::preview
