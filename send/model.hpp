// What the plotter model says of the stream being sent: how long each part takes to plot
// (for the progress and for how far a plotter without a query has drawn), and the plotter's
// state at a point, from which a resumed plot starts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rdgl/plotter.hpp"
#include "send/stream.hpp"

namespace rdgl::send {

// The estimated plotting time of the stream up to each of about 2000 points along it.
class TimeTable {
  public:
    // Timed by the pen table's speeds and pen-change time.
    static TimeTable of(const StreamFile& stream, const PenTable& pens);

    double total() const { return samples_.empty() ? 0 : samples_.back().seconds; }
    // The estimated time to plot the stream up to offset.
    double at(uint64_t offset) const;
    // The furthest offset that the plotter has surely drawn after `seconds` of plotting.
    uint64_t drawn_after(double seconds) const;

  private:
    struct Sample {
        uint64_t offset;
        double seconds;
    };
    std::vector<Sample> samples_;
};

// The plotter's state once it has drawn the stream up to offset.
PlotterState state_at(const StreamFile& stream, uint64_t offset);

// Where a plot may go on from offset: the plotter's state there, or the first instruction
// before it whose effect the model cannot follow (a mnemonic it does not know or one in lower
// case, a device-control sequence of unknown effect), which a resume could not restore.
struct ResumePoint {
    PlotterState state;
    std::string unfollowed;  // the mnemonic, or empty
};
ResumePoint resume_point(const StreamFile& stream, uint64_t offset);

// Instructions that draw nothing and put a freshly switched-on plotter into state: IN, PA,
// then what the stream had set of the speed, the pen, the line type and the label
// direction, slant and size (the rest stays as IN leaves it), a pen-up move to the current
// point, and relative plotting again where the stream had set it.
std::string resume_preamble(const PlotterState& state);

}  // namespace rdgl::send
