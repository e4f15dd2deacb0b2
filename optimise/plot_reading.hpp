// Reading a plotter stream into the elements, sections and barriers of a Plot, through the
// stream parser and the plotter model, with which elements of different pens touch.
#pragma once

#include <cstddef>
#include <string_view>

#include "optimise/plot.hpp"

namespace rdgl::optimise {

struct ReadingOptions {
    // The widest pen's stroke in millimetres, as the preview draws it: strokes of two pens
    // that come this near touch.
    double pen_width_mm = 0.3;
    // The most strokes indexed at once for the touching test; a section with more keeps its
    // elements in the input's order.
    std::size_t max_indexed_strokes = 4'000'000;
};

// The whole stream (held by the caller, which the Plot refers to).
Plot read_plot(std::string_view stream, const ReadingOptions& options);

}  // namespace rdgl::optimise
