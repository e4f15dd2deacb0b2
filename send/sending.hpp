// One plot being sent: the course of it (the stream read ahead, pen changes, pauses, the
// end), over the parts that each keep one concern: what is sent (sent_stream.hpp), how it is
// paced (pacer.hpp), how far the plotter has drawn with the journal and the progress
// (plot_record.hpp), and the pens (pen_changes.hpp).
#pragma once

#include <memory>
#include <optional>

#include "send/handshake.hpp"
#include "send/pacer.hpp"
#include "send/pen_changes.hpp"
#include "send/plot_messages.hpp"
#include "send/plot_record.hpp"
#include "send/read_ahead.hpp"
#include "send/sender.hpp"
#include "send/sent_stream.hpp"
#include "send/stream_out.hpp"

namespace zmf::send {

class Sending {
  public:
    explicit Sending(Plot& plot);
    Sending(const Sending&) = delete;
    Sending& operator=(const Sending&) = delete;

    SendOutcome run();
    // How much was drawn and how long it took, so far.
    PlotSummary summary() const { return record_.summary(); }

  private:
    // A pause asked for: what is sent goes up to the boundary, where the plot holds.
    Link::Result pause_at(uint64_t boundary);
    // Holds at an instruction boundary: the pen lifted, the plotter left to draw what its
    // buffer holds; then the pen put back as it was.
    Link::Result hold_paused();
    // The whole stream sent: the plotter draws what it holds, is asked for its errors where
    // the pacing does, and the plot is done.
    SendOutcome finish();

    // Clears what the plotter still holds, ends the instruction it may be inside, and lifts
    // the pen off the paper.
    void abort_plot(bool lift_pen);
    SendOutcome end_with(Link::Result r);
    // Nothing of the stream can go, though some is left: never at a clean end of the stream.
    SendOutcome cannot_go_on();
    std::string resume_hint() const;
    // How far the plotter got, for a plot that stopped.
    std::string drawn_so_far() const;

    Plot& p_;
    PlotMessages messages_;
    SentStream sent_;
    SkippedPens skipped_;
    PlotRecord record_;
    std::unique_ptr<Pacer> pacer_;
    ReadAhead ahead_;
    StreamOut out_;
    PenChanges pens_;
};

}  // namespace zmf::send
