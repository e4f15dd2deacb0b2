// Scanning a plotter stream as it goes out.
#include "rdgl/stream_scanner.hpp"

#include "rdgl/words.hpp"

namespace rdgl {

namespace {

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

}  // namespace

// start_ keeps its old value after an instruction ends, so the state has to be tested before it is
// handed out.
std::optional<uint64_t> InstructionScanner::open_instruction() const {
    if (state_ == State::between) {
        return std::nullopt;
    }
    return start_;
}

bool InstructionScanner::pen_selection_open() const {
    // After a lone S the next byte may still be P, so this already counts as open; SI or SL stops
    // counting once its second letter is read.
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
    // Cleared so that an S cut short, as in "S;", cannot pair with the P of an earlier SP and be
    // recorded as a pen selection.
    mnemonic_[1] = 0;
    pen_ = 0;
    pen_digits_ = false;
}

// A selection is recorded only here, once its whole number has been read, though with the offset
// where it began, which may lie in an earlier piece. With "SP1;" at offset 10, the ";" at 13 gives
// {10, 1} and a boundary of 14.
void InstructionScanner::end_instruction(uint64_t at, std::vector<PenSelection>& pens) {
    if (mnemonic_[0] == 'S' && mnemonic_[1] == 'P') {
        pens.push_back({start_, pen_digits_ ? pen_ : 0});
    }
    last_boundary_ = at;
    state_ = State::between;
}

// State carries over between calls, so a piece may end anywhere, but offset must be the stream
// offset of its first byte for the recorded places to be right.
void InstructionScanner::feed(std::string_view bytes, uint64_t offset,
                              std::vector<PenSelection>& pens) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        take(bytes[i], offset + i, pens);
    }
}

// A device-control sequence (or an ESC pair) outside a label is a unit of its own between
// instructions: it ends the instruction in progress, and nothing in it (its letter, the ";"
// among its parameters) begins or ends an instruction.
bool InstructionScanner::take_escape(char c, uint64_t at) {
    if (escape_.clean() && c != words::kEsc) {
        return false;
    }
    if (!escape_.clean() && !device_control::continues(escape_, c)) {
        // The sequence ended before c, which is read on its own.
        escape_ = {};
        last_boundary_ = at;
        // The scan has just been reset, so this goes one level deep: an ESC opens a new sequence,
        // and another byte comes back false.
        return take_escape(c, at);
    }
    escape_ = device_control::step(escape_, c);
    if (escape_.clean()) {
        last_boundary_ = at + 1;
    }
    return true;
}

void InstructionScanner::take(char c, uint64_t at, std::vector<PenSelection>& pens) {
    if (state_ != State::label && (c == words::kEsc || !escape_.clean())) {
        if (state_ != State::between) {
            end_instruction(at, pens);
        }
        if (take_escape(c, at)) {
            return;
        }
    }
    switch (state_) {
        case State::between:
            if (c == words::kTerminator) {
                last_boundary_ = at + 1;
            } else if (is_upper(c)) {
                begin_instruction(at, c);
            } else if (c == ' ' || c == '\r' || c == '\n' || c == '\t') {
                // Blanks move the boundary only while they touch it. In "PU;" CR LF from offset 0
                // it goes from 3 to 4 to 5, but a blank after passed-over text leaves it where it
                // was.
                if (at == last_boundary_) {
                    last_boundary_ = at + 1;
                }
            }
            break;
        case State::first_letter:
            if (is_upper(c)) {
                mnemonic_[1] = c;
                // LB turns to label state at once, as capitals and ";" are text from here until
                // the ETX.
                state_ = mnemonic_[0] == 'L' && c == 'B' ? State::label : State::arguments;
            } else if (c == words::kTerminator) {
                end_instruction(at + 1, pens);
            } else {
                state_ = State::arguments;
            }
            break;
        case State::arguments:
            if (c == words::kTerminator) {
                end_instruction(at + 1, pens);
            } else if (is_upper(c)) {
                // The next mnemonic ends this instruction.
                end_instruction(at, pens);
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

std::size_t EscapeTracker::clean_prefix(std::string_view bytes, std::size_t limit) const {
    // Works on a copy, since the caller may send less than it asks about; scan_ moves only in
    // advance().
    device_control::Scan scan = scan_;
    std::size_t clean_at = 0;
    std::size_t end = limit < bytes.size() ? limit : bytes.size();
    for (std::size_t i = 0; i < end; ++i) {
        scan = device_control::step(scan, bytes[i]);
        if (scan.clean()) {
            clean_at = i + 1;
        }
    }
    return clean_at;
}

std::size_t EscapeTracker::shortest_clean_prefix(std::string_view bytes) const {
    device_control::Scan scan = scan_;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        scan = device_control::step(scan, bytes[i]);
        if (scan.clean()) {
            return i + 1;
        }
    }
    return 0;
}

void EscapeTracker::advance(std::string_view bytes) {
    for (char c : bytes) {
        scan_ = device_control::step(scan_, c);
    }
}

}  // namespace rdgl
