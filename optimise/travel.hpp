// Pen-up travel within a batch of one pen: solid paths that meet end to start joined into one
// pen-down run, a nearest-neighbour tour, improved while the time allows by 2-opt, by moving
// runs of one to three elements (Or-opt), and by starting each closed path at its best vertex.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "optimise/plot.hpp"

namespace zmf::optimise {

// An element in the order it is drawn: whether from its finish back to its start, and, for a
// closed path, from which of its vertices round (0: from its start, as written).
struct Visit {
    uint32_t element = 0;
    bool reversed = false;
    uint32_t vertex = 0;
};

// The points of a closed path's PD instructions, its start first and again last.
std::vector<rdgl::Point> path_points(const Plot& plot, const Element& element);

// Where a visit begins and ends.
rdgl::Point entry_of(const Plot& plot, const Section& section, const Visit& visit);
rdgl::Point exit_of(const Plot& plot, const Section& section, const Visit& visit);

// The pen-up travel of an order from `from`: the sum of the moves from each element's end
// to the next one's beginning.
double travel_length(const Plot& plot, const Section& section, const std::vector<Visit>& order,
                     rdgl::Point from);

using Deadline = std::chrono::steady_clock::time_point;

struct TravelOptions {
    bool allow_reverse = true;
    // How long the greedy tour may be improved (the time it takes to make is not counted),
    // as work that takes about so long on a current PC: the same order on every run.
    double improve_seconds = 0;
};

struct TravelPlan {
    std::vector<Visit> visits;
    double improving_seconds = 0;  // the improvement's work, in the seconds of the budget
};

// The batch's elements (in the input's order) in the order of least travel found in the
// time given, starting from `from` and, where given, ending with a move to `to` (the last
// batch before a barrier or the end goes to where the input has the pen there). Never longer
// than the input's order, which it gives where it finds none shorter.
TravelPlan plan_travel(const Plot& plot, const Section& section,
                       const std::vector<uint32_t>& elements, rdgl::Point from,
                       std::optional<rdgl::Point> to, const TravelOptions& options);

}  // namespace zmf::optimise
