// Reading a plotter stream into the elements, sections and barriers of a Plot, through the
// stream parser and the plotter model, with which elements of different pens touch.
#pragma once

#include <cstddef>
#include <string_view>

#include "optimise/plot.hpp"
#include "rdgl/pen_table.hpp"

namespace zmf::optimise {

struct ReadingOptions {
    // The pens' widths, as the preview draws them: strokes of two pens that come within the
    // wider one's width touch.
    rdgl::PenTable pens{};
    // The most strokes indexed at once for the touching test; a section with more keeps its
    // elements in the input's order.
    std::size_t max_indexed_strokes = 4'000'000;
};

// The whole stream (held by the caller, which the Plot refers to).
Plot read_plot(std::string_view stream, const ReadingOptions& options);

// How near two pens' strokes may come before the reading keeps them in order: the drawing
// check's reach and a little more, so that whatever the check finds touching, the reading
// kept in order.
double reading_reach(const rdgl::PenTable& pens, int pen_a, int pen_b);
// The largest reading_reach of any two pens.
double widest_reading_reach(const rdgl::PenTable& pens);

// The stroke font that labels are measured (and timed) in, where it is installed.
const rdgl::StrokeFont* measuring_font();

}  // namespace zmf::optimise
