// How far the stream has been sent, and what that leaves open by the stream's index: the
// instruction the plotter is inside (its terminator), and whether a pair or device-control
// sequence of the stream is open there, so that the sender's own bytes go only where they may.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "send/stream.hpp"

namespace zmf::send {

class SentStream {
  public:
    SentStream(const StreamFile& stream, uint64_t start) : stream_(stream), at_(start) {}

    uint64_t at() const { return at_; }
    // Whether the sender's own bytes may go now: no pair or sequence of the stream is open.
    bool clean() const { return stream_.index.clean(at_); }
    // What ends the instruction the plotter is inside: its ";", a label's ETX, or nothing.
    std::string_view terminator() const { return stream_.index.terminator(at_); }

    // The stream's next n bytes have been sent.
    void advance(uint64_t n) { at_ += n; }
    // Moves past the stream's bytes up to to without sending them.
    void pass_over(uint64_t to) { at_ = to; }
    // The first place from here on, up to end, where an instruction has ended and no pair or
    // sequence of the stream is open: where a pause may hold the plot. None where there is
    // none before end.
    std::optional<uint64_t> next_boundary(uint64_t end) const {
        return stream_.index.next_clean_boundary(at_, end);
    }

  private:
    const StreamFile& stream_;
    uint64_t at_;
};

}  // namespace zmf::send
