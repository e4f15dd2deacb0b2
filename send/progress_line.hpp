// The progress a person sees on the standard error: one line rewritten in place on a
// terminal (at most five times a second), or a plain line at each whole percent (--progress),
// or nothing (--quiet): "rdglsend:  42%  8000/20751 bytes  pen 2  3 min 05 s left".
#pragma once

#include <cstdint>

#include "send/options.hpp"
#include "send/plot_messages.hpp"

namespace zmf::send {

// What the line shows.
struct ProgressFigures {
    double share = 0;  // of the plotting time drawn, 0 to 100
    uint64_t sent = 0;
    uint64_t total = 0;
    int pen = 0;  // the pen in hand; none before the first and after the last is put away
    double seconds_left = 0;
};

class ProgressLine {
  public:
    explicit ProgressLine(ProgressStyle style);

    // Whether the line is drawn on a terminal (so that one who writes there ends it first).
    bool on_terminal() const { return terminal_; }
    // Shows the figures where it is time to; done shows the last line, at 100 %.
    void show(const ProgressFigures& figures, bool done, PlotMessages& messages);

  private:
    bool lines_ = false;
    bool terminal_ = false;
    int last_percent_ = -1;
    double last_shown_ = 0;
};

}  // namespace zmf::send
