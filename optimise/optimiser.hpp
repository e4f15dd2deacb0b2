// The optimiser: a plotter stream in, the same drawing out with fewer pen changes and less
// pen-up travel, proven by the plotter model to draw the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "optimise/drawing_check.hpp"
#include "optimise/plot.hpp"

namespace rdgl::optimise {

struct OptimiseOptions {
    bool group_by_pen = true;
    bool shorten_travel = true;
    // Solid paths may be drawn backwards.
    bool reverse = true;
    // Seconds that improving the tours may take, in all.
    double budget_seconds = 1;
    // The widest pen, in millimetres, as the preview draws it (what touches).
    double pen_width_mm = 0.3;
};

// A barrier of the input, for the report.
struct BarrierNote {
    uint64_t offset = 0;
    BarrierKind kind = BarrierKind::unknown;
    std::string mnemonic;
};

struct OptimiseResult {
    std::string stream;
    Drawing before;
    Drawing after;
    // The input is given back as it was, and why (the reordered stream would not have drawn
    // the same, or cost more).
    bool kept_as_written = false;
    std::string why_kept;
    long elements = 0;
    std::vector<BarrierNote> barriers;
};

OptimiseResult optimise_stream(std::string_view input, const OptimiseOptions& options);

}  // namespace rdgl::optimise
