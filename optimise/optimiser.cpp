// The optimiser: read, order the pens, shorten the travel, write, and check.
#include "optimise/optimiser.hpp"

#include <algorithm>
#include <chrono>

#include "optimise/geometry.hpp"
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

// A dashed path that goes on across a barrier (the pen down, its line type kept) goes on with
// its dashes on the plotter and in the preview: the element that ends where the barrier
// begins stays last in its section, and the one that begins there first in the next.
void keep_dashes_across_barriers(const Section& section, std::vector<Visit>& order) {
    if (order.empty()) {
        return;
    }
    auto dashed = [](const Element& e) { return !e.label && e.line_type != -1; };
    auto at = [&](uint32_t element) {
        return std::find_if(order.begin(), order.end(),
                            [&](const Visit& v) { return v.element == element; });
    };
    const Element& first = section.elements.front();
    if (section.place.down && dashed(first) && first.down_at_start &&
        same_place(first.start, section.place.position)) {
        std::rotate(order.begin(), at(0), at(0) + 1);
    }
    auto last_id = static_cast<uint32_t>(section.elements.size() - 1);
    const Element& last = section.elements.back();
    if (section.barrier && section.barrier->place.down && dashed(last) &&
        same_place(last.finish, section.barrier->place.position)) {
        auto it = at(last_id);
        std::rotate(it, it + 1, order.end());
    }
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
        // Where the input has the pen when the section ends.
        Point end = section.barrier ? section.barrier->place.position : plot.final_place.position;
        std::vector<Batch> batches = pen_batches(section, options.group_by_pen);
        for (const Batch& batch : batches) {
            std::optional<Point> to;
            if (&batch == &batches.back()) {
                to = end;
            }
            std::vector<Visit> visits;
            if (options.shorten_travel && !section.keep_order) {
                Clock::duration spent = Clock::now() - start;
                Clock::duration share = (budget - std::min(spent, budget)) *
                                        static_cast<long>(batch.elements.size()) / left;
                visits = plan_travel(section, batch.elements, at, to, options.reverse,
                                     Clock::now() + share);
            } else {
                visits = as_written(batch.elements);
            }
            left -= static_cast<long>(batch.elements.size());
            at = after_visits(section, visits, at);
            order.insert(order.end(), visits.begin(), visits.end());
        }
        keep_dashes_across_barriers(section, order);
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
    // Grouped by pen, a plot may travel further than as written, where each pen's elements
    // lie all over the page: then each run of one pen is ordered on its own.
    std::vector<OptimiseOptions> tries = {options};
    if (options.group_by_pen && options.shorten_travel) {
        tries.push_back(options);
        tries.back().group_by_pen = false;
    }
    for (const OptimiseOptions& tried : tries) {
        result.stream = write_stream(plot, plan(plot, tried));
        result.after = drawing_of(result.stream);
        result.why_kept = compare_drawings(result.before, result.after);
        if (result.why_kept.empty()) {
            return result;
        }
    }
    result.kept_as_written = true;
    result.stream = std::string(input);
    result.after = result.before;
    return result;
}

}  // namespace rdgl::optimise
