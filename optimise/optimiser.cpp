// The optimiser: read, order the pens, shorten the travel, write, and check.
#include "optimise/optimiser.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <system_error>
#include <thread>

#include "optimise/geometry.hpp"
#include "optimise/pen_order.hpp"
#include "optimise/plot_reading.hpp"
#include "optimise/stream_writing.hpp"
#include "optimise/travel.hpp"

namespace zmf::optimise {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<Visit> as_written(const std::vector<uint32_t>& elements) {
    std::vector<Visit> visits;
    for (uint32_t e : elements) {
        visits.push_back({e, false, 0});
    }
    return visits;
}

// A dashed run that goes on across a barrier goes on with its pattern on the plotter and in
// the preview: its part before the barrier stays last in its section, and its part after it
// first in the next.
void keep_runs_across_barriers(const Section& section, std::vector<Visit>& order) {
    if (order.empty()) {
        return;
    }
    auto at = [&](uint32_t element) {
        return std::find_if(order.begin(), order.end(),
                            [&](const Visit& v) { return v.element == element; });
    };
    if (section.first_stays_first) {
        auto first = at(0);
        Visit v{0, false, 0};
        order.erase(first);
        order.insert(order.begin(), v);
    }
    if (section.last_stays_last) {
        auto last_id = static_cast<uint32_t>(section.elements.size() - 1);
        auto last = at(last_id);
        order.erase(last);
        order.push_back({last_id, false, 0});
    }
}

// Each section's order, the budget for improving the tours shared out by the elements still
// to come: what is left of it, spent by the tries before, goes to each batch by its share.
// The pens' order of every section comes first; then, with the shapes gone, shapes_freed is
// called (where given), and the tours are found.
std::vector<std::vector<Visit>> plan(Plot& plot, const OptimiseOptions& options,
                                     double& budget_left,
                                     const std::function<void()>& shapes_freed) {
    std::vector<std::vector<Batch>> batches_of;
    for (Section& section : plot.sections) {
        batches_of.push_back(pen_batches(section, options.group_by_pen, options.pens));
        // What touches is known now: the shapes go (the other order, if tried, keeps the
        // input's runs, which need none), their room with them (`= {}` would keep it).
        section.shapes = std::vector<Shape>();
        section.shape_owners = std::vector<uint32_t>();
    }
    if (shapes_freed) {
        shapes_freed();
    }
    long left = std::max<long>(1, plot.elements);
    std::vector<std::vector<Visit>> orders;
    for (std::size_t s = 0; s < plot.sections.size(); ++s) {
        Section& section = plot.sections[s];
        const std::vector<Batch>& batches = batches_of[s];
        std::vector<Visit>& order = orders.emplace_back();
        rdgl::Point at = section.place.position;
        // Where the input has the pen when the section ends.
        rdgl::Point end =
            section.barrier ? section.barrier->place.position : plot.final_place.position;
        for (const Batch& batch : batches) {
            std::optional<rdgl::Point> to;
            if (&batch == &batches.back()) {
                to = end;
            }
            std::vector<Visit> visits;
            if (options.shorten_travel && !section.keep_order) {
                double share = std::max(0.0, budget_left) *
                               static_cast<double>(batch.elements.size()) /
                               static_cast<double>(left);
                TravelOptions travel{.allow_reverse = options.reverse, .improve_seconds = share};
                TravelPlan planned = plan_travel(plot, section, batch.elements, at, to, travel);
                budget_left -= planned.improving_seconds;
                visits = std::move(planned.visits);
            } else {
                visits = as_written(batch.elements);
            }
            left -= static_cast<long>(batch.elements.size());
            if (!visits.empty()) {
                at = exit_of(plot, section, visits.back());
            }
            order.insert(order.end(), visits.begin(), visits.end());
        }
        keep_runs_across_barriers(section, order);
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

// A thread joined on every way out, as a future of std::async is (std::future itself needs
// atomic operations that ARMv6's C++ library does not have).
struct JoinedThread {
    std::thread thread;
    std::exception_ptr failure;  // what the thread's work threw
    ~JoinedThread() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

}  // namespace

OptimiseResult optimise_stream(std::string_view input, const OptimiseOptions& options) {
    OptimiseResult result;
    result.pen_change_seconds = options.pens.pen_change_seconds;
    // What the input draws, found on a thread of its own while the tours are (once the
    // shapes that the pens' order needed are gone, so that the two are not held at once), or
    // here where no thread can start.
    Drawing drawn_before;  // written by the thread below alone until it is joined
    JoinedThread before;   // joined before what it writes goes
    bool have_before = false;
    double before_seconds = 0;
    auto find_before = [&] {
        if (before.thread.joinable() || have_before) {
            return;
        }
        auto draw_before = [&] {
            Clock::time_point began = Clock::now();
            drawn_before = drawing_of(input, options.pens);
            before_seconds = seconds_since(began);
        };
        try {
            before.thread = std::thread([&before, draw_before] {
                try {
                    draw_before();
                } catch (...) {
                    before.failure = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            draw_before();
            result.before = std::move(drawn_before);
            have_before = true;
        }
    };

    Clock::time_point started = Clock::now();
    Plot plot = read_plot(input, {.pens = options.pens});
    result.elements = plot.elements;
    result.barriers = barrier_notes(plot);
    result.times.reading = seconds_since(started);

    // Grouped by pen, a plot may take longer than as written, where each pen's elements lie
    // all over the page: then each run of one pen is ordered on its own.
    std::vector<OptimiseOptions> tries = {options};
    if (options.group_by_pen && options.shorten_travel) {
        tries.push_back(options);
        tries.back().group_by_pen = false;
    }
    double budget_left = std::clamp(options.budget_seconds, 0.0, 1e6);
    for (const OptimiseOptions& tried : tries) {
        started = Clock::now();
        std::vector<std::vector<Visit>> orders = plan(plot, tried, budget_left, find_before);
        result.times.ordering += seconds_since(started);
        started = Clock::now();
        result.stream = write_stream(plot, orders);
        result.times.writing += seconds_since(started);
        if (before.thread.joinable()) {
            before.thread.join();
            if (before.failure) {
                std::rethrow_exception(before.failure);
            }
            result.before = std::move(drawn_before);
            have_before = true;
            result.times.checking += before_seconds;
        }
        started = Clock::now();
        result.after = drawing_of(result.stream, options.pens);
        zmf::io::Status same = compare_drawings(result.before, result.after);
        result.why_kept = same.message();
        result.times.checking += seconds_since(started);
        if (same.ok()) {
            return result;
        }
    }
    result.kept_as_written = true;
    result.stream = std::string(input);
    result.after = result.before;
    return result;
}

}  // namespace zmf::optimise
