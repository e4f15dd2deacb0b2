// Pen-up travel within a batch of one pen: a nearest-neighbour tour over an R-tree of the
// elements' ends, improved by 2-opt and by moving single elements while the time allows.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "optimise/plot.hpp"

namespace rdgl::optimise {

// An element in the order it is drawn, and whether from its finish back to its start.
struct Visit {
    uint32_t element = 0;
    bool reversed = false;
};

// The pen-up travel of an order from `from`: the sum of the moves from each element's end
// to the next one's beginning.
double travel_length(const Section& section, const std::vector<Visit>& order, Point from);

using Deadline = std::chrono::steady_clock::time_point;

// The batch's elements (in the input's order) in the order of least travel found by the
// deadline, starting from `from` and, where given, ending with a move to `to` (the last
// batch before a barrier or the end goes to where the input has the pen there); reversible
// elements may be drawn backwards where allow_reverse. Never longer than the input's order,
// which it gives where it finds none shorter.
std::vector<Visit> plan_travel(const Section& section, const std::vector<uint32_t>& elements,
                               Point from, std::optional<Point> to, bool allow_reverse,
                               Deadline deadline);

}  // namespace rdgl::optimise
