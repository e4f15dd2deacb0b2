// Sending bytes to the plotter through the pacer: runs of the stream, which move what is sent
// on, and the sender's own bytes between them; each piece noted in the plot's record. A pause
// asked for cuts a run short, so that the plot can hold at the next boundary.
#pragma once

#include <cstdint>
#include <string_view>

#include "send/pacer.hpp"
#include "send/plot_record.hpp"
#include "send/sender.hpp"
#include "send/sent_stream.hpp"

namespace zmf::send {

class StreamOut {
  public:
    StreamOut(const Plot& plot, Pacer& pacer, SentStream& sent, PlotRecord& record)
        : plot_(plot), pacer_(pacer), sent_(sent), record_(record) {}

    // Sends the stream from from up to to, or less: up to where a pair of the stream goes on
    // beyond to, or where a pause asked for cuts the run.
    Link::Result send_stream(uint64_t from, uint64_t to);
    // Sends the sender's own bytes (a preamble, a pen lifted or lowered).
    Link::Result send_own(std::string_view bytes);
    // Until the plotter has drawn all it was sent: at the end, or before a hold.
    Link::Result wait_until_drawn(bool at_end);
    // The plot held for seconds and goes on.
    void held(double seconds);

  private:
    // Sends bytes of the stream (from_stream) or the sender's own as the pacer allows; taken
    // tells how many went. Fewer than all go only where the rest begins with a pair of the
    // stream that goes on beyond these bytes, or where a pause cut the run.
    Link::Result send_bytes(std::string_view bytes, bool from_stream, bool ends_stream,
                            std::size_t& taken);

    const Plot& plot_;
    Pacer& pacer_;
    SentStream& sent_;
    PlotRecord& record_;
    bool pause_cut_ = false;  // send_bytes stopped early for a pause
};

}  // namespace zmf::send
