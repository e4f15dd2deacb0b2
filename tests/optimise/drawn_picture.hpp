// What a stream draws, as the plotter model draws it, kept whole for the tests: every
// pen-down stroke and every character, sorted, each with the number of barriers (IN, and
// what the model does not understand) the stream had passed when it was drawn.
#pragma once

#include <compare>
#include <string>
#include <string_view>
#include <vector>

#include "rdgl/plotter.hpp"

namespace zmf::optimise::test {

struct DrawnStroke {
    long side;
    int pen;
    int line_type;
    double x0, y0, x1, y1;  // the lesser end first
    auto operator<=>(const DrawnStroke&) const = default;
};

struct DrawnCharacter {
    long side;
    int pen;
    double x, y, width, height, direction, slant;
    std::string text;
    auto operator<=>(const DrawnCharacter&) const = default;
};

struct DrawnPicture {
    std::vector<DrawnStroke> strokes;
    std::vector<DrawnCharacter> characters;
    rdgl::PlotStatistics statistics;
};

DrawnPicture picture_of(std::string_view stream);

// A plotter stream of random elements: pens 1 to pens, strokes and polylines, dashed ones,
// arcs, relative moves, labels (some placed after the pen), text settings, speeds; and,
// where with_barriers, an unknown instruction or an escape sequence now and then.
std::string random_stream(unsigned seed, int elements, int pens, bool with_barriers);

}  // namespace zmf::optimise::test
