// Checks the shape of a plotter stream.
#include "tests/helpers/stream_check.hpp"

namespace zmf::test {

namespace {

// Walks a plotter stream from the front and stops at the first fault. check_stream takes labels by
// their fixed lengths and cuts everything else at the next semicolon, then hands the piece to
// is_instruction_body. Where no semicolon is left, is_point_list decides whether the tail is an
// acceptable open list.
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// True when s is "PD" followed by comma-separated signed integers, an even number of them.
bool is_point_list(std::string_view s) {
    if (s.substr(0, 2) != "PD") {
        return false;
    }
    std::size_t i = 2;
    int numbers = 0;
    while (true) {
        if (i < s.size() && s[i] == '-') {
            ++i;
        }
        std::size_t start = i;
        while (i < s.size() && is_digit(s[i])) {
            ++i;
        }
        // No digits were read, so a bare "PD", a lone minus and a trailing comma are all refused.
        if (i == start) {
            return false;
        }
        ++numbers;
        if (i == s.size()) {
            // Coordinates come in pairs: "PD1,2,3,4" counts 4 and passes, "PD1,2,3" counts 3 and
            // fails.
            return numbers % 2 == 0;
        }
        if (s[i] != ',') {
            return false;
        }
        ++i;
    }
}

// Checks only the form, not whether the mnemonic exists: two capitals or a leading L, then
// characters from a small set, so a space or a lower-case letter fails.
bool is_instruction_body(std::string_view s) {
    if (s.size() < 2 || s[0] < 'A' || s[0] > 'Z' || s[1] < 'A' || s[1] > 'Z') {
        // "L-1" and "L1" to "L4" are the one-letter mnemonic.
        if (s.empty() || s[0] != 'L') {
            return false;
        }
    }
    for (char c : s) {
        bool ok = (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == ',' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* check_stream(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::string_view rest = s.substr(i);
        // Labels must be handled before the search for a semicolon, because the labelled character
        // can itself be one, as in "LB;" followed by ETX.
        if (rest.substr(0, 2) == "LB") {
            if (rest.size() >= 3 && rest[2] == '\x1b') {
                // Nine bytes in all: LB, ESC K, the two character bytes (not checked), ESC H and
                // ETX.
                if (rest.size() < 9 || rest[3] != 'K' || rest.substr(6, 3) != "\x1bH\x03") {
                    return "two-byte label not complete";
                }
                i += 9;
            } else {
                if (rest.size() < 4 || rest[3] != '\x03') {
                    return "label not complete";
                }
                i += 4;
            }
            continue;
        }
        std::size_t semicolon = rest.find(';');
        if (semicolon == std::string_view::npos) {
            return is_point_list(rest) ? nullptr : "instruction without terminator";
        }
        std::string_view body = rest.substr(0, semicolon);
        if (rest.substr(semicolon, 3) != ";\r\n") {
            return "terminator is not \";\\r\\n\"";
        }
        bool open_list_then_initialise = body.size() > 2 && body.substr(body.size() - 2) == "IN" &&
                                         is_point_list(body.substr(0, body.size() - 2));
        if (!open_list_then_initialise && !is_instruction_body(body)) {
            return "unknown instruction";
        }
        i += semicolon + 3;
    }
    return nullptr;
}

}  // namespace zmf::test
