// The stream read ahead of what is sent, through an instruction scanner, and the pen
// selections found in it: so that a run of bytes never ends inside an instruction that could
// select a new pen, and the plot can hold just before one.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "rdgl/stream_scanner.hpp"
#include "send/stream.hpp"

namespace rdgl::send {

class ReadAhead {
  public:
    // A block beyond what is sent is read ahead at most.
    static constexpr std::size_t kBlock = 1 << 16;

    ReadAhead(const StreamFile& stream, uint64_t start);

    // Reads ahead: up to a pen selection still to come, or a block beyond sent, or further
    // where a pen selection being read holds the sending up. False when the stream cannot be
    // read.
    bool fill(uint64_t sent);
    // What may go out now: up to the next pen selection, and never into one that is still
    // being read.
    uint64_t sendable_end(uint64_t sent) const;
    // Nothing could go: the next pen selection or a pair of the stream lies beyond what was
    // read, so more is to be read, or a selection inside a pair is sent as it comes. False
    // where nothing holds the sending up, which a clean end of the stream never leaves.
    bool step_past_what_holds_up(uint64_t sent);
    // Moves past the stream's bytes from sent up to to, which are not sent. False when the
    // stream cannot be read.
    bool pass_to(uint64_t to, uint64_t sent);

    // The pen selections found and not yet taken, in order.
    std::deque<InstructionScanner::PenSelection>& pens() { return pens_; }

  private:
    const StreamFile& stream_;
    InstructionScanner scanner_;
    std::deque<InstructionScanner::PenSelection> pens_;
    std::vector<InstructionScanner::PenSelection> found_;
    uint64_t scanned_ = 0;
    std::vector<char> block_;
    bool more_ = false;  // read further: what is read holds the sending up
};

}  // namespace rdgl::send
