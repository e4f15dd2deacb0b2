// The optimiser: a plotter stream in, the same drawing out with fewer pen changes and less
// pen-up travel, proven by the plotter model to draw the same.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "optimise/drawing_check.hpp"
#include "optimise/plot.hpp"
#include "rdgl/pen_table.hpp"

namespace zmf::optimise {

struct OptimiseOptions {
    bool group_by_pen = true;
    bool shorten_travel = true;
    // Solid paths may be drawn backwards.
    bool reverse = true;
    // Seconds that improving the tours may take, in all.
    double budget_seconds = 1;
    // The plotter's pens: their widths (what touches) and what the estimate takes.
    rdgl::PenTable pens{};
};

// A barrier of the input, for the report.
struct BarrierNote {
    uint64_t offset = 0;
    BarrierKind kind = BarrierKind::unknown;
    std::string mnemonic;
};

// Where the run's time went, in seconds.
struct OptimiseTimes {
    double reading = 0;   // the stream into elements, and what touches
    double ordering = 0;  // the pens' order and the tours
    double writing = 0;
    double checking = 0;  // both streams drawn by the model and compared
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
    OptimiseTimes times;
    // The time of a pen change in the estimates.
    double pen_change_seconds = 0;
};

OptimiseResult optimise_stream(std::string_view input, const OptimiseOptions& options);

}  // namespace zmf::optimise
