// Scanning a plotter stream as it goes out, byte by byte, for what a sender must know of its
// language: where each instruction ends and where pen selections begin (InstructionScanner),
// and where its own bytes may go between the stream's (EscapeTracker). The preview's parser
// (stream_parser.hpp) reads the same language whole.

#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "rdgl/device_control.hpp"

namespace rdgl {

// Finds where instructions end (after their ";", or the ETX of a label, or where the next
// mnemonic or a device-control sequence begins) and where pen selections begin, over bytes
// fed in order. A device-control sequence is a unit of its own, read as device_control.hpp
// has it.
class InstructionScanner {
  public:
    struct PenSelection {
        uint64_t at;  // where the SP instruction begins
        int pen;      // 0 for "SP;"
    };

    void feed(std::string_view bytes, uint64_t offset, std::vector<PenSelection>& pens);
    // The end of the last whole instruction fed.
    uint64_t last_boundary() const { return last_boundary_; }
    // Where the instruction in progress begins, if one is.
    std::optional<uint64_t> open_instruction() const;
    // True when the instruction in progress is, or may yet turn out to be, a pen selection.
    bool pen_selection_open() const;
    // What ends the instruction in progress: the ETX of a label, ";" for another, nothing
    // between instructions.
    std::string_view terminator() const;

  private:
    enum class State { between, first_letter, arguments, label };
    void take(char c, uint64_t at, std::vector<PenSelection>& pens);
    bool take_escape(char c, uint64_t at);
    void begin_instruction(uint64_t at, char letter);
    void end_instruction(uint64_t at, std::vector<PenSelection>& pens);

    State state_ = State::between;
    uint64_t start_ = 0;
    uint64_t last_boundary_ = 0;
    char mnemonic_[2] = {0, 0};
    int pen_ = 0;
    bool pen_digits_ = false;
    device_control::Scan escape_;
};

// Where a sender may put its own bytes (a query, an ENQ, a stop) between bytes of the stream: never
// between an ESC of the stream and the byte after it, as ESC K and ESC H switch a label between
// one- and two-byte characters and the plotter reads ESC followed by anything but "." as data; and
// never inside a device-control sequence of the stream (device_control.hpp).
class EscapeTracker {
  public:
    // The longest prefix of bytes, at most limit long, after which a cut is clean (0 when
    // none is: the bytes begin with a pair or sequence longer than limit).
    std::size_t clean_prefix(std::string_view bytes, std::size_t limit) const;
    // The shortest prefix of bytes after which a cut is clean (0 when the bytes end first).
    std::size_t shortest_clean_prefix(std::string_view bytes) const;
    // Moves past bytes that have been sent.
    void advance(std::string_view bytes);
    // True when the bytes sent so far end at a clean place.
    bool clean() const { return scan_.clean(); }

    static constexpr std::size_t kLongestParameters = device_control::kLongestParameters;

  private:
    device_control::Scan scan_;
};

}  // namespace rdgl
