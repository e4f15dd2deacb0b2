// How far the stream has been sent, and what that leaves open: the instruction the plotter is
// inside (its terminator), and whether a pair or device-control sequence of the stream is
// open there (the escapes), so that the sender's own bytes go only where they may.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rdgl/stream_scanner.hpp"
#include "send/stream.hpp"

namespace rdgl::send {

class SentStream {
  public:
    explicit SentStream(uint64_t start) : at_(start) {}

    uint64_t at() const { return at_; }
    const EscapeTracker& escapes() const { return escapes_; }
    const InstructionScanner& scanner() const { return scanner_; }
    // What ends the instruction the plotter is inside: its ";", a label's ETX, or nothing.
    std::string_view terminator() const { return scanner_.terminator(); }

    // The stream's next bytes have been sent.
    void advance(std::string_view piece);
    // Moves past the stream's bytes up to to without sending them. False when the stream
    // cannot be read.
    bool pass_over(const StreamFile& stream, uint64_t to);
    // The first place from here on, up to end, where an instruction has ended and no pair or
    // sequence of the stream is open: where a pause may hold the plot. None where there is
    // none before end, or the stream cannot be read.
    std::optional<uint64_t> next_boundary(const StreamFile& stream, uint64_t end) const;

  private:
    uint64_t at_;
    EscapeTracker escapes_;
    InstructionScanner scanner_;
    std::vector<InstructionScanner::PenSelection> ignored_;
};

}  // namespace rdgl::send
