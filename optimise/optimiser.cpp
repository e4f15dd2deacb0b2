// The optimiser: read, order the pens, shorten the travel, write, and check.
#include "optimise/optimiser.hpp"

#include <algorithm>
#include <chrono>

#include "optimise/pen_order.hpp"
#include "optimise/plot_reading.hpp"
#include "optimise/stream_writing.hpp"
#include "optimise/travel.hpp"

namespace rdgl::optimise {

namespace {

// Where the pen is after the visits, from `from`.
Point after_visits(const Section& section, const std::vector<Visit>& visits, Point from) {
    if (visits.empty()) {
        return from;
    }
    const Element& e = section.elements[visits.back().element];
    return visits.back().reversed ? e.start : e.finish;
}

std::vector<Visit> as_written(const std::vector<uint32_t>& elements) {
    std::vector<Visit> visits;
    for (uint32_t e : elements) {
        visits.push_back({e, false});
    }
    return visits;
}

// Each section's order, the time for the tours shared out by the elements still to come.
std::vector<std::vector<Visit>> plan(const Plot& plot, const OptimiseOptions& options) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point start = Clock::now();
    auto budget = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(options.budget_seconds, 0.0, 1e6)));
    long left = std::max<long>(1, plot.elements);
    std::vector<std::vector<Visit>> orders;
    for (const Section& section : plot.sections) {
        std::vector<Visit>& order = orders.emplace_back();
        Point at = section.place.position;
        for (const Batch& batch : pen_batches(section, options.group_by_pen)) {
            std::vector<Visit> visits;
            if (options.shorten_travel && !section.keep_order) {
                Clock::duration spent = Clock::now() - start;
                Clock::duration share = (budget - std::min(spent, budget)) *
                                        static_cast<long>(batch.elements.size()) / left;
                visits =
                    plan_travel(section, batch.elements, at, options.reverse, Clock::now() + share);
            } else {
                visits = as_written(batch.elements);
            }
            left -= static_cast<long>(batch.elements.size());
            at = after_visits(section, visits, at);
            order.insert(order.end(), visits.begin(), visits.end());
        }
    }
    return orders;
}

std::vector<BarrierNote> barrier_notes(const Plot& plot) {
    std::vector<BarrierNote> notes;
    for (const Section& section : plot.sections) {
        if (section.barrier) {
            notes.push_back(
                {section.barrier->bytes.begin, section.barrier->kind, section.barrier->mnemonic});
        }
    }
    return notes;
}

}  // namespace

OptimiseResult optimise_stream(std::string_view input, const OptimiseOptions& options) {
    OptimiseResult result;
    result.before = drawing_of(input);
    Plot plot = read_plot(input, {.pen_width_mm = options.pen_width_mm});
    result.elements = plot.elements;
    result.barriers = barrier_notes(plot);
    result.stream = write_stream(plot, plan(plot, options));
    result.after = drawing_of(result.stream);
    result.why_kept = compare_drawings(result.before, result.after);
    if (!result.why_kept.empty()) {
        result.kept_as_written = true;
        result.stream = std::string(input);
        result.after = result.before;
    }
    return result;
}

}  // namespace rdgl::optimise
