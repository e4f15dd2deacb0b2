// The stream taken ahead of what is sent, a block at a time, and the pen selections the index
// found in what was taken: so that a run of bytes never ends inside an instruction that
// selects a new pen, and the plot can hold just before one.
#pragma once

#include <cstdint>
#include <deque>

#include "rdgl/stream_index.hpp"
#include "send/stream.hpp"

namespace zmf::send {

class ReadAhead {
  public:
    // A block beyond what is sent is taken ahead at most.
    static constexpr std::size_t kBlock = 1 << 16;

    ReadAhead(const StreamFile& stream, uint64_t start)
        : stream_(stream), taken_(start), next_pen_(stream.index.first_pen_from(start)) {}

    // Takes ahead: up to a pen selection still to come, or a block beyond sent, or further
    // where a pair of the stream being taken holds the sending up.
    void fill(uint64_t sent);
    // What may go out now: up to the next pen selection.
    uint64_t sendable_end() const { return pens_.empty() ? taken_ : pens_.front().at; }
    // Nothing could go: a pair of the stream lies beyond what was taken, so more is to be
    // taken, or a selection inside a pair is sent as it comes. False where nothing holds the
    // sending up, which a clean end of the stream never leaves.
    bool step_past_what_holds_up(uint64_t sent);
    // Moves past the stream's bytes from sent up to to, which are not sent.
    void pass_to(uint64_t to, uint64_t sent);

    // The pen selections taken and not yet passed, in order.
    std::deque<rdgl::StreamIndex::PenSelection>& pens() { return pens_; }

  private:
    const StreamFile& stream_;
    std::deque<rdgl::StreamIndex::PenSelection> pens_;
    uint64_t taken_;
    std::size_t next_pen_;  // the index's first pen selection not yet taken
    bool more_ = false;     // take further: what is taken holds the sending up
};

}  // namespace zmf::send
