// Pen changes during a plot: with holds for pens, the plot holds just before each selection of
// another pen (the first pen's included), until the plotter has drawn all it was sent and the
// pen is put in; or, where the one asked may and chooses to, that pen's lines are left out to
// the end of the plot: the sending goes on at the next selection of another pen, after the
// resume preamble that puts the plotter into its state there.
#pragma once

#include <cstdint>
#include <optional>

#include "send/model.hpp"
#include "send/plot_record.hpp"
#include "send/read_ahead.hpp"
#include "send/sender.hpp"
#include "send/sent_stream.hpp"
#include "send/stream_out.hpp"

namespace zmf::send {

class PenChanges {
  public:
    PenChanges(const Plot& plot, ReadAhead& ahead, SentStream& sent, StreamOut& out,
               PlotRecord& record, SkippedPens& skipped)
        : plot_(plot), ahead_(ahead), sent_(sent), out_(out), record_(record), skipped_(skipped) {}

    // The pen selections that are due where the sending is: held for where the plot holds
    // for pens, and taken; a skipped pen's lines are left out. At the first call, a resumed
    // plot asks for the pen in force (ask_pen_in_force), or leaves its lines out where that
    // pen was skipped.
    Link::Result take_due(bool& first, bool ask_pen_in_force);

    // Whether the plot holds for pens at all.
    bool pen_holds() const { return plot_.control != nullptr && plot_.control->holds_for_pens(); }
    // Whether the plot stopped because the one asked for the pens has gone.
    bool hung_up() const { return hung_up_; }

  private:
    // Where the skipped pens' lines (and those of also, where given) end from what is sent
    // on: at the next selection of another pen, or at the end of the stream; and whether the
    // plotter's state there can be put back, as a resume puts it back.
    struct SkipEnd {
        uint64_t at = 0;
        bool followable = false;
        rdgl::PlotterState state;  // the plotter's there, where it is followable
    };

    // Whether the plot holds for the pen: a pen other than the one in hand, the first one too.
    bool holds_for(int pen) const { return pen_holds() && pen > 0 && pen != record_.pen(); }
    Link::Result ask_for(int pen);
    Link::Result leave_out_or_ask(int pen);
    Link::Result change_pen(int pen);
    SkipEnd skip_end(int also) const;
    Link::Result skip_lines(const SkipEnd& end);

    const Plot& plot_;
    ReadAhead& ahead_;
    SentStream& sent_;
    StreamOut& out_;
    PlotRecord& record_;
    SkippedPens& skipped_;
    std::optional<SkipEnd> skip_to_;  // where the answer to a pen change has skipped to
    bool hung_up_ = false;
};

}  // namespace zmf::send
