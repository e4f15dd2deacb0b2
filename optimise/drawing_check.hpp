// What a stream draws, as the plotter model draws it: every pen-down stroke with its pen and
// line type (either way round) and every character with its place, size, direction and
// slant, each kind as a multiset; for every pair of strokes or characters of different pens
// that touch, which one is drawn later (the colour on top); and the plot's statistics. Two
// streams that give equal drawings draw the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/status.hpp"
#include "rdgl/pen_table.hpp"
#include "rdgl/plotter.hpp"

namespace zmf::optimise {

struct Drawing {
    rdgl::PlotStatistics statistics;
    // Order-free sums of two hashes of each stroke, and of each character.
    uint64_t stroke_sum = 0;
    uint64_t stroke_mix = 0;
    long strokes = 0;
    uint64_t character_sum = 0;
    uint64_t character_mix = 0;
    long characters = 0;
    // Order-free sums of two hashes of each touching pair: the earlier one's, then the
    // later one's.
    uint64_t order_sum = 0;
    uint64_t order_mix = 0;
    long orders = 0;
};

// The drawing of a stream, its labels timed in the stroke font where it is installed, its
// times and what touches by the pen table.
Drawing drawing_of(std::string_view stream, const rdgl::PenTable& pens);

// Success where `after` draws what `before` draws for no more pen changes or time; else a
// failure saying why not.
zmf::io::Status compare_drawings(const Drawing& before, const Drawing& after);

}  // namespace zmf::optimise
