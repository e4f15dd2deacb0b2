// Where the sender may put its own bytes between bytes of the stream.
#include "send/escape_pairs.hpp"

#include <cstring>

namespace rdgl::send {

namespace {

constexpr char kEscape = '\x1b';

// The device-control sequences that take parameters: the plotter configuration (ESC . @),
// the handshake modes (ESC . H, I, N) and the output mode (ESC . M).
bool takes_parameters(char letter) {
    return letter != '\0' && std::strchr("@HIMN", letter) != nullptr;
}

bool is_parameter_byte(char c) {
    return (c >= '0' && c <= '9') || c == ';' || c == ' ';
}

}  // namespace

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
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        step = next(step, bytes[i]);
        if (step.state == State::plain) {
            return i + 1;
        }
    }
    return 0;
}

void EscapeTracker::advance(std::string_view bytes) {
    Step step{state_, parameter_bytes_};
    for (char c : bytes) {
        step = next(step, c);
    }
    state_ = step.state;
    parameter_bytes_ = step.parameter_bytes;
}

}  // namespace rdgl::send
