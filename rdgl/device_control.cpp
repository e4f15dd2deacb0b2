// The plotter's device-control sequences.
#include "rdgl/device_control.hpp"

#include <cstring>

#include "rdgl/words.hpp"

namespace zmf::rdgl::device_control {

namespace {

// strchr also matches the terminating zero of letters, so a zero byte is turned away first;
// without that it would count as a member of every set.
bool in(const char* letters, char letter) {
    return letter != '\0' && std::strchr(letters, letter) != nullptr;
}

bool is_parameter_byte(char c) {
    return (c >= '0' && c <= '9') || c == ';' || c == ' ';
}

}  // namespace

bool takes_parameters(char letter) {
    return in("@HIMN", letter);
}

bool known_effect(char letter) {
    return in("ABELOS@HIMNRJ", letter);
}

bool continues(Scan scan, char c) {
    switch (scan.phase) {
        case Scan::Phase::plain:
            return false;
        case Scan::Phase::escape:
        case Scan::Phase::letter:
            return true;
        case Scan::Phase::parameters:
            // With 63 parameter bytes counted, the next byte belongs to the sequence whatever it
            // is, and step() returns to plain on it.
            return c == ':' || is_parameter_byte(c) ||
                   scan.parameter_bytes + 1u >= kLongestParameters;
    }
    return false;
}

Scan step(Scan scan, char c) {
    switch (scan.phase) {
        case Scan::Phase::plain:
            return c == words::kEsc ? Scan{Scan::Phase::escape, 0, 0} : Scan{};
        case Scan::Phase::escape:
            // ESC . begins a sequence; ESC and any other byte are a pair of data bytes, ESC ESC
            // included.
            return c == '.' ? Scan{Scan::Phase::letter, 0, 0} : Scan{};
        case Scan::Phase::letter:
            // A letter without parameters completes its sequence at once. One that takes them is
            // kept in the scan while they are read.
            return takes_parameters(c) ? Scan{Scan::Phase::parameters, 0, c} : Scan{};
        case Scan::Phase::parameters:
            if (!continues(scan, c)) {
                // The byte is read again from the plain phase, so an ESC that cuts parameters
                // short opens the next sequence instead of being lost. The recursion goes one
                // level deep, since plain never calls step().
                return step(Scan{}, c);
            }
            if (c == ':' || scan.parameter_bytes + 1u >= kLongestParameters) {
                return Scan{};
            }
            return Scan{Scan::Phase::parameters, static_cast<uint8_t>(scan.parameter_bytes + 1),
                        scan.letter};
    }
    return Scan{};
}

}  // namespace zmf::rdgl::device_control
