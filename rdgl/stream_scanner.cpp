// Scanning a plotter stream as it goes out.
#include "rdgl/stream_scanner.hpp"

#include <cstring>

#include "rdgl/words.hpp"

namespace rdgl {

namespace {

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

constexpr char kEscape = '\x1b';

// The device-control sequences that take parameters: the plotter configuration (ESC . @),
// the handshake modes (ESC . H, I, N) and the output mode (ESC . M).
bool takes_parameters(char letter) {
    // strchr also finds the closing NUL of its string, so without the first test a NUL byte would
    // count as one of these letters.
    return letter != '\0' && std::strchr("@HIMN", letter) != nullptr;
}

bool is_parameter_byte(char c) {
    return (c >= '0' && c <= '9') || c == ';' || c == ' ';
}

}  // namespace

std::optional<uint64_t> InstructionScanner::open_instruction() const {
    if (state_ == State::between) {
        return std::nullopt;
    }
    return start_;
}

// After a lone "S" the next byte may still make it "SP", so that counts as open too. The state is
// tested along with the letters because mnemonic_ keeps the last instruction's letters after it
// has ended.
bool InstructionScanner::pen_selection_open() const {
    return (state_ == State::first_letter && mnemonic_[0] == 'S') ||
           (state_ == State::arguments && mnemonic_[0] == 'S' && mnemonic_[1] == 'P');
}

std::string_view InstructionScanner::terminator() const {
    switch (state_) {
        case State::between:
            return "";
        case State::label:
            return words::kEtxText;
        default:
            return words::kEnd;
    }
}

void InstructionScanner::begin_instruction(uint64_t at, char letter) {
    state_ = State::first_letter;
    start_ = at;
    mnemonic_[0] = letter;
    mnemonic_[1] = 0;
    pen_ = 0;
    pen_digits_ = false;
}

// at is the offset just past the instruction. A pen selection is reported only here, once its
// number is complete: "SP3;" begun at offset 10 gives {10, 3} and moves the boundary to 14.
void InstructionScanner::end_instruction(uint64_t at, std::vector<PenSelection>& pens) {
    if (mnemonic_[0] == 'S' && mnemonic_[1] == 'P') {
        pens.push_back({start_, pen_digits_ ? pen_ : 0});
    }
    last_boundary_ = at;
    state_ = State::between;
}

// The state is kept between calls, so an instruction may be split over several blocks. offset is
// the stream position of bytes[0], and selections are appended to what pens already holds.
void InstructionScanner::feed(std::string_view bytes, uint64_t offset,
                              std::vector<PenSelection>& pens) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        uint64_t at = offset + i;
        switch (state_) {
            case State::between:
                if (c == words::kTerminator) {
                    last_boundary_ = at + 1;
                } else if (is_upper(c)) {
                    begin_instruction(at, c);
                } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
                    // Blanks and line ends join the instruction before them only while they touch
                    // its end: with the boundary at 3, CR LF moves it to 5. After some other
                    // passed-over byte the boundary stays put until a ";" or the end of an
                    // instruction.
                    if (at == last_boundary_) {
                        last_boundary_ = at + 1;
                    }
                }
                break;
            case State::first_letter:
                if (is_upper(c)) {
                    mnemonic_[1] = c;
                    // In a label, letters and ";" are text, so it needs a state of its own that
                    // only ETX ends.
                    state_ = mnemonic_[0] == 'L' && c == 'B' ? State::label : State::arguments;
                } else if (c == words::kTerminator) {
                    end_instruction(at + 1, pens);
                } else {
                    // A one-letter mnemonic, as in "L1": the second letter stays 0.
                    state_ = State::arguments;
                }
                break;
            case State::arguments:
                if (c == words::kTerminator) {
                    end_instruction(at + 1, pens);
                } else if (is_upper(c)) {
                    // The next mnemonic ends this instruction.
                    end_instruction(at, pens);
                    // The letter belongs to the new instruction, so the old one ends at its
                    // offset, not after it: in "SP1PU" from offset 0, both the end and the new
                    // start are 3.
                    begin_instruction(at, c);
                } else if (c >= '0' && c <= '9' && pen_ < 100000) {
                    pen_ = pen_ * 10 + (c - '0');
                    pen_digits_ = true;
                }
                break;
            case State::label:
                if (c == words::kEtx) {
                    end_instruction(at + 1, pens);
                }
                break;
        }
    }
}

// Works on a copy of the state and changes no member, so the prefix searches can try bytes ahead
// and only advance() commits them.
EscapeTracker::Step EscapeTracker::next(Step step, char c) {
    switch (step.state) {
        case State::plain:
            return {c == kEscape ? State::after_escape : State::plain, 0};
        case State::after_escape:
            // ESC . begins a device-control sequence; ESC and any other byte are a pair of
            // data bytes, ESC ESC included.
            return {c == '.' ? State::after_escape_dot : State::plain, 0};
        case State::after_escape_dot:
            return {takes_parameters(c) ? State::parameters : State::plain, 0};
        case State::parameters:
            // The count starts at 0 after the letter, so the 64th byte ends the sequence whatever
            // it is, and a missing ":" cannot hold off a clean cut for ever.
            if (c == ':' || step.parameter_bytes + 1 >= kLongestParameters) {
                return {State::plain, 0};
            }
            if (is_parameter_byte(c)) {
                return {State::parameters, step.parameter_bytes + 1};
            }
            // A byte that is no parameter ends the sequence and is read on its own.
            return next({State::plain, 0}, c);
    }
    return {State::plain, 0};
}

std::size_t EscapeTracker::clean_prefix(std::string_view bytes, std::size_t limit) const {
    Step step{state_, parameter_bytes_};
    std::size_t clean_at = 0;
    std::size_t end = limit < bytes.size() ? limit : bytes.size();
    // Runs on to the limit instead of stopping at the first clean place, to find the last one:
    // "AB", ESC, "K" with a limit of 3 gives 2 when begun in the plain state.
    for (std::size_t i = 0; i < end; ++i) {
        step = next(step, bytes[i]);
        if (step.state == State::plain) {
            clean_at = i + 1;
        }
    }
    return clean_at;
}

std::size_t EscapeTracker::shortest_clean_prefix(std::string_view bytes) const {
    Step step{state_, parameter_bytes_};
    // Takes at least one byte, even when the tracker is already clean: ESC, "K", "A" gives 2 from
    // the plain state.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        step = next(step, bytes[i]);
        if (step.state == State::plain) {
            return i + 1;
        }
    }
    return 0;
}

// Must be given just the bytes sent, in order and without gaps, since both searches start from the
// state left here.
void EscapeTracker::advance(std::string_view bytes) {
    Step step{state_, parameter_bytes_};
    for (char c : bytes) {
        step = next(step, c);
    }
    state_ = step.state;
    parameter_bytes_ = step.parameter_bytes;
}

}  // namespace rdgl
