// Which pen draws a colour: the one whose colour in the pen table is nearest in CIELAB,
// unless the owner set it by hand (--pen-map); the paper's colour is not drawn.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "io/result.hpp"
#include "preview/pen_table.hpp"
#include "svg/colours.hpp"
#include "svg/stream_writing.hpp"

namespace zmf::svg {

// Colours set to pens by hand: the colour, and its pen (1 to 8), or 0 for not drawn.
using PenMap = std::vector<std::pair<Rgb, int>>;

// "#c00000=2,#0000ff=3,white=0": colours as the pen table takes them (#rgb, #rrggbb or an SVG
// colour name), each with a pen from 0 (not drawn) to 8.
zmf::io::Result<PenMap> read_pen_map(std::string_view text);

struct Pens {
    // Pens 1 to 8 (entry 0 unused): the colour each may be chosen for, where the table gives
    // it one, and its stroke width in millimetres.
    std::array<std::optional<Rgb>, 9> colours;
    std::array<double, 9> width_mm{};
    // Each pen's speed, and whether the table gave it.
    PenSpeeds speeds;
    PenMap by_hand;

    // The pen for a colour: set by hand, else none (0) for the paper's colour (white, or a
    // colour that the eye does not tell from it), else the nearest pen's.
    int pen_for(Rgb colour) const;
    // The widest pen's width, in millimetres.
    double widest_mm() const;
};

// The pens of a table: those it names colours for, or, where it names none, all eight with
// the preview's colours.
Pens pens_of_table(const preview::NamedPens& table);

}  // namespace zmf::svg
