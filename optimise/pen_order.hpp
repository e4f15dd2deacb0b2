// The order of the pens: a section's elements in batches of one pen each, every element
// after those it must stay on top of, in as few batches as the choices tried find.
#pragma once

#include <cstdint>
#include <vector>

#include "optimise/plot.hpp"
#include "rdgl/pen_table.hpp"

namespace zmf::optimise {

struct Batch {
    int pen = 0;
    std::vector<uint32_t> elements;  // in the input's order
};

// With group_by_pen, the fewest batches of the input's runs of one pen and of two greedy
// orders (the pen with the most elements ready next, or the pen whose first ready element
// comes first in the input); without it, or for a section that keeps its order, the input's
// runs. What touches is found with the pens' widths, once and kept for every order tried
// where it is small enough (keep_graph), else again for each.
std::vector<Batch> pen_batches(const Section& section, bool group_by_pen,
                               const rdgl::PenTable& pens, bool keep_graph = true);

}  // namespace zmf::optimise
