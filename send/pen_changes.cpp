// Pen changes during a plot.
#include "send/pen_changes.hpp"

#include <string>
#include <utility>
#include <vector>

#include "send/stream.hpp"

namespace zmf::send {

Link::Result PenChanges::take_due(bool& first, bool ask_pen_in_force) {
    std::deque<rdgl::StreamIndex::PenSelection>& pens = ahead_.pens();
    uint64_t sent = sent_.at();
    while (!pens.empty() && pens.front().at < sent) {
        record_.take_pen(pens.front().pen);
        pens.pop_front();
    }
    bool selected_here = !pens.empty() && pens.front().at == sent;
    if (first) {
        first = false;
        if (!selected_here && skipped_.has(record_.pen())) {
            return leave_out_or_ask(record_.pen());
        }
        bool held_here =
            selected_here && (holds_for(pens.front().pen) || skipped_.has(pens.front().pen));
        if (ask_pen_in_force && !held_here) {
            return ask_for(record_.pen());
        }
    }
    if (!selected_here) {
        return Link::Result::done;
    }
    int pen = pens.front().pen;
    Link::Result r = skipped_.has(pen) ? leave_out_or_ask(pen)
                     : holds_for(pen)  ? ask_for(pen)
                                       : Link::Result::done;
    if (r == Link::Result::done && sent_.at() == sent) {
        record_.take_pen(pen);
        pens.pop_front();
    }
    return r;
}

// The plot holds for the pen; its lines are left out where that is the answer.
Link::Result PenChanges::ask_for(int pen) {
    Link::Result r = change_pen(pen);
    if (r != Link::Result::done || !skip_to_) {
        return r;
    }
    return skip_lines(*std::exchange(skip_to_, std::nullopt));
}

// A skipped pen's lines come: they are left out; or, where the plotter's state after them
// could not be put back, the pen is asked for after all (and drawn from then on).
Link::Result PenChanges::leave_out_or_ask(int pen) {
    SkipEnd end = skip_end(0);
    if (end.followable) {
        return skip_lines(end);
    }
    skipped_.drop(pen);
    record_.keep_journal(true);
    return pen_holds() ? ask_for(pen) : Link::Result::done;
}

Link::Result PenChanges::change_pen(int pen) {
    Link::Result r = out_.wait_until_drawn(false);
    if (r != Link::Result::done) {
        return r;
    }
    record_.all_drawn();
    std::optional<SkipEnd> end;
    if (plot_.control->offers_skip()) {
        end = skip_end(pen);
    }
    bool skippable = end && end->followable;
    double asked = now_seconds();
    PenAnswer answer = plot_.control->pen_wanted({.pen = pen, .skippable = skippable});
    out_.held(now_seconds() - asked);
    if (answer == PenAnswer::skip && skippable) {
        skip_to_ = *end;
        skipped_.add(pen);
        return Link::Result::done;
    }
    if (answer != PenAnswer::put_in) {
        // A skip that cannot be made stops the plot rather than draw with another pen.
        hung_up_ = answer == PenAnswer::stop && plot_.control->gone();
        return Link::Result::stopped;
    }
    return Link::Result::done;
}

PenChanges::SkipEnd PenChanges::skip_end(int also) const {
    const std::vector<rdgl::StreamIndex::PenSelection>& pens = plot_.stream.index.pens();
    for (std::size_t i = plot_.stream.index.first_pen_from(sent_.at()); i < pens.size(); ++i) {
        if (!skipped_.has(pens[i].pen) && (also == 0 || pens[i].pen != also)) {
            rdgl::ResumePoint point = resume_point(plot_.stream, pens[i].at);
            return SkipEnd{pens[i].at, point.unfollowed.empty(), point.state};
        }
    }
    return SkipEnd{plot_.stream.size, true, {}};
}

// Leaves out the skipped pens' lines from what is sent on: the sending goes on at their end,
// after the preamble that puts the plotter into its state there (the pen it holds left as it
// is: the stream selects the next one at once). What was left out counts as done: the journal
// says so before the preamble goes, so that a resume goes on from there.
Link::Result PenChanges::skip_lines(const SkipEnd& end) {
    uint64_t from = sent_.at();
    uint64_t to = end.at;
    std::string preamble;
    if (to < plot_.stream.size) {
        rdgl::PlotterState state = end.state;
        state.pen = 0;
        preamble = resume_preamble(state);
    }
    sent_.pass_over(to);
    ahead_.pass_to(to, from);
    record_.left_out(from, to);
    record_.keep_journal(true);
    record_.tell_listener();
    return preamble.empty() ? Link::Result::done : out_.send_own(preamble);
}

}  // namespace zmf::send
